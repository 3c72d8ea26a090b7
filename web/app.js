// @ts-check
// The page: the model chooser, the grid (grid.js, its cells combobox.js),
// Open and Save (files.js). It only shows what the core answers and hands
// the user's texts back to it; which bits a text sets, which files fit a
// model and how files are named are the core's.
import { makeCore } from './core.js';
import { $, page, showDocument, showUnnamed, tell, withCore } from './state.js';
import { showGrid, wireGrid } from './grid.js';
import { save, wireFiles } from './files.js';

function modelChanged() {
  withCore(() => {
    const row = $('model').selectedIndex;
    if (row < 0 || row === page.row) return;
    const built = page.core.build(row);
    page.production = null;
    showGrid(built);
    showDocument(built.document);
  }, { replacesGrid: true, refused: 'The model was not changed', undo: () => { $('model').selectedIndex = page.row; } });
}

function wire() {
  wireGrid();
  wireFiles();
  const chooser = $('model');
  chooser.addEventListener('change', modelChanged);
  // A name ending in the other type's extension follows the type, as in a
  // file dialog; the placeholder too.
  $('type').addEventListener('change', () => {
    showUnnamed();
    const [name, type] = [$('name').value, $('type').value];
    const retype = () => {
      if ($('name').value === name && $('type').value === type) $('name').value = page.core.retype(name, type).name;
    };
    if (page.core) retype();
    else page.coreReady.then(retype, () => {});
  });
  // The wheel never changes the model.
  chooser.addEventListener('wheel', (e) => e.preventDefault(), { passive: false });
  // As in the app, only Save saves: Enter in the File name box does nothing.
  $('bar').addEventListener('submit', (e) => e.preventDefault());
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || $('message').open) return;
    const key = e.key.toLowerCase();
    if (key === 's') { e.preventDefault(); save(); }
    if (key === 'o') { e.preventDefault(); $('file').click(); }
  });
}

// The core: its loader (a classic script) and its compiled code, fetched
// side by side, both of the page's own build (named after it).
function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} did not load`));
    document.head.append(script);
  });
}

async function fetched(name) {
  let response;
  try {
    response = await fetch(name);
  } catch (error) {
    throw new Error(`${name} did not load (${error.message})`);
  }
  if (response.status === 404) {
    throw new Error(`${name} is not on the server (it answered 404): the server may hold another version of the page now`);
  }
  if (!response.ok) throw new Error(`${name} did not load (the server answered ${response.status})`);
  return response;
}

async function compiled(name) {
  const response = await fetched(name);
  // A server that does not name it application/wasm costs the streaming.
  const copy = response.clone();
  try {
    return await WebAssembly.compileStreaming(response);
  } catch {
    try {
      return await WebAssembly.compile(await copy.arrayBuffer());
    } catch (error) {
      throw new Error(`${name} is not a core this browser can run (${error.message})`);
    }
  }
}

async function startCore() {
  const build = document.documentElement.dataset.build;
  // Both awaited at once: whichever fails first is told at once, and the
  // other's failure is not left unhandled.
  const [module] = await Promise.all([compiled(`korvex-core.${build}.wasm`), loadScript(`korvex-core.${build}.js`)]);
  let failInstantiation;
  const failed = new Promise((resolve, reject) => { failInstantiation = reject; });
  const core = makeCore(await Promise.race([failed, globalThis.createKorvexCore({
    instantiateWasm: (imports, done) => {
      WebAssembly.instantiate(module, imports).then((instance) => done(instance), failInstantiation);
      return {};
    },
  })]));
  // A page runs its own build's core or none.
  const coreBuild = core.models().build;
  if (coreBuild !== build) throw new Error(`its core is of another build (${coreBuild}; the page is ${build})`);
  page.core = core;
  document.documentElement.dataset.coreBuild = coreBuild;
  document.documentElement.dataset.core = 'ready';
  performance.mark('korvex-core');
}

const startFailure = (error) => `The page could not start: ${error && error.message ? error.message : error}\n\n` +
  'It needs a browser with WebAssembly, and its folder served by a web server ' +
  '(scripts/web serves it on http://127.0.0.1:8000/); opened as a file it cannot load its core. ' +
  'Reload the page once its server answers.';

// The page works from the core's first answers, built into it: the grid,
// its lists and typing answer at once. The core is fetched and started
// only then (its compiling would take the processor from the page's own
// start); what needs it (the bytes for a changed value, another model,
// Save, Open) waits for it.
async function start() {
  const { catalogue, grid, encoded } = JSON.parse($('first-answers').textContent);
  page.models = catalogue.models;
  $('caption').textContent = catalogue.caption;
  showGrid(grid, encoded, { inPage: true });
  showDocument(catalogue.document);
  wire();
  $('dialog').setAttribute('aria-busy', 'false');
  document.documentElement.dataset.ready = 'true';
  performance.mark('korvex-interactive');
  // Told first; what waited for the core then says what did not happen.
  page.coreReady = startCore().catch((error) => {
    page.failure = startFailure(error);
    document.documentElement.dataset.ready = 'failed';
    tell(page.failure);
    throw error;
  });
  // Kept for offline use once the page works; a browser without service
  // workers (or a page not served over http) simply goes without. The
  // worker's own script is always asked of the server, past the HTTP cache.
  page.coreReady.then(() => {
    if ('serviceWorker' in navigator && window.isSecureContext) {
      navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' })
        .catch((error) => console.warn(`not kept for offline use: ${error.message}`));
    }
  }, () => {});
}

start().catch((error) => {
  document.documentElement.dataset.ready = 'failed';
  tell(startFailure(error));
});
