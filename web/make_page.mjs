// Writes the page into OUT from the staging folder STAGE (the linked core,
// korvex-core.js and korvex-core.wasm, and the page's style sheet, manifest,
// font and icons) and web/'s sources, once the core is built:
//   - the build's id: a hash of everything the page is made of, written into
//     the core (which reports it) and into the names of the core's two
//     files, so that no page can ever load another build's core;
//   - index.html: the page's modules (web/*.js, named in the order they
//     import each other) joined into one script in the page
//     (join_modules.mjs, which checks what it removes); the core's first
//     answers (the catalogue, the default model's grid and its bytes), asked
//     of the built core under Node, so that the page shows its grid and
//     opens its lists before the browser has started the core; that grid's
//     rows, written by the page's own grid.js (@KORVEX_FIRST_GRID@), so that
//     the browser shows them as it reads the page and the script only makes
//     them work; the model chooser's and the type list's options
//     (@KORVEX_MODELS@, @KORVEX_TYPES@); the dialog's
//     labels the app shows too (@KORVEX_LABEL_name@ in web/index.html), from
//     the catalogue's "labels", each used once; the build's id
//     (@KORVEX_BUILD@); the style sheet, in the page (@KORVEX_STYLE@): a
//     style sheet apart took a request of its own before the page's script
//     could run;
//   - sw.js, the service worker, from sw.js.in: the files it keeps and a
//     cache named after the build.
// Files of earlier builds are removed from OUT.
//
//   node web/make_page.mjs STAGE OUT core.js,state.js,...,app.js
//
// Every answer still comes from the core: these three are the ones the page
// would ask it first, asked at build time.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { choicesHtml, gridHtml } from './grid.js';
import { joinModules } from './join_modules.mjs';
import { loadCoreFiles } from './node_core.mjs';

const source = path.dirname(fileURLToPath(import.meta.url));
const [stage, out, moduleList] = process.argv.slice(2);
if (!stage || !out || !moduleList) {
  console.error('usage: node make_page.mjs STAGE OUT core.js,state.js,...,app.js');
  process.exit(2);
}
const modules = moduleList.split(',');

// Paths of the files under `dir`, relative to it, in a fixed order.
function filesUnder(dir, under = '') {
  return fs.readdirSync(path.join(dir, under), { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? filesUnder(dir, path.posix.join(under, e.name)) : [path.posix.join(under, e.name)]))
    .sort();
}

// ---- the build's id -------------------------------------------------------------

const staged = filesUnder(stage);
const sources = ['index.html', 'sw.js.in', ...modules];
const hash = crypto.createHash('sha256');
for (const [dir, names] of [[stage, staged], [source, sources]]) {
  for (const name of names) hash.update(`${name}\0`).update(fs.readFileSync(path.join(dir, name))).update('\0');
}
const build = hash.digest('hex').slice(0, 16);

// The core reports the id written over its mark's sixteen digits.
function stamped(wasm) {
  const mark = Buffer.from('korvex-build-id:');
  const at = wasm.indexOf(Buffer.concat([mark, Buffer.from('0'.repeat(16))]));
  if (at < 0 || wasm.indexOf(mark, at + 1) >= 0) throw new Error('korvex-core.wasm must hold the build id\'s mark once');
  const copy = Buffer.from(wasm);
  copy.write(build, at + mark.length, 'latin1');
  return copy;
}

// What OUT holds under another name than the stage's.
const named = {
  'korvex-core.js': `korvex-core.${build}.js`,
  'korvex-core.wasm': `korvex-core.${build}.wasm`,
};
const inPage = ['style.css'];
const builtNames = /^(?:korvex-core\.[0-9a-f]{16}\.(?:js|wasm)|style\.[0-9a-f]{16}\.css|korvex-core\.(?:js|wasm)|style\.css)$/;

// A file written whole under its name, or not at all.
function write(name, data) {
  const file = path.join(out, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(`${file}.new`, data);
  fs.renameSync(`${file}.new`, file);
}

fs.mkdirSync(out, { recursive: true });
for (const name of staged.filter((n) => !inPage.includes(n))) {
  const data = fs.readFileSync(path.join(stage, name));
  write(named[name] ?? name, name === 'korvex-core.wasm' ? stamped(data) : data);
}

// ---- index.html -------------------------------------------------------------------

const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// The labels put in: every mark must name one, and every label be used.
function putLabels(html, labels) {
  const used = new Set();
  const put = html.replace(/@KORVEX_LABEL_(\w+)@/g, (mark, name) => {
    if (!Object.hasOwn(labels, name)) throw new Error(`web/index.html asks for ${mark}, which the core does not give`);
    if (used.has(name)) throw new Error(`web/index.html holds ${mark} twice`);
    used.add(name);
    return escapeHtml(labels[name]);
  });
  const unused = Object.keys(labels).filter((name) => !used.has(name));
  if (unused.length) throw new Error(`web/index.html shows no @KORVEX_LABEL_${unused[0]}@`);
  return put;
}

async function firstAnswers() {
  const core = await loadCoreFiles(path.join(out, named['korvex-core.js']), path.join(out, named['korvex-core.wasm']));
  const catalogue = core.models();
  if (catalogue.build !== build) throw new Error(`the core reports build ${catalogue.build}, not ${build}`);
  const grid = core.build(catalogue.defaultRow);
  const texts = grid.groups.flatMap((g) => g.fields.map((f) => f.value));
  const encoded = core.encode(grid.row, grid.bytes, texts, texts);
  return { catalogue, grid, encoded };
}

// Nothing in a script element may end it early.
function scriptText(text, what) {
  if (/<\/script|<!--/i.test(text)) throw new Error(`${what} holds '</script' or '<!--'; it cannot stand in the page`);
  return text;
}

const template = fs.readFileSync(path.join(source, 'index.html'), 'utf8');
const answers = await firstAnswers();
const first = JSON.stringify(answers).replace(/</g, '\\u003c');
const script = joinModules(source, modules);
const marks = ['@KORVEX_FIRST_ANSWERS@', '@KORVEX_PAGE_SCRIPT@'];
for (const mark of marks) {
  if (template.split(mark).length !== 2) throw new Error(`web/index.html must hold ${mark} once`);
}
if (!template.includes('@KORVEX_BUILD@')) throw new Error('web/index.html must name the build (@KORVEX_BUILD@)');
for (const mark of ['@KORVEX_FIRST_GRID@', '@KORVEX_MODELS@', '@KORVEX_TYPES@']) {
  if (template.split(mark).length !== 2) throw new Error(`web/index.html must hold ${mark} once`);
}
if (template.split('@KORVEX_STYLE@').length !== 2) throw new Error('web/index.html must hold @KORVEX_STYLE@ once');
const style = fs.readFileSync(path.join(stage, 'style.css'), 'utf8');
if (/<\/style/i.test(style)) throw new Error('style.css holds \'</style\'; it cannot stand in the page');
const page = putLabels(template, answers.catalogue.labels)
  .replaceAll('@KORVEX_BUILD@', build)
  .replace('@KORVEX_STYLE@', () => style)
  .replace('@KORVEX_FIRST_GRID@', () => gridHtml(answers.grid))
  .replace('@KORVEX_MODELS@', () => choicesHtml(answers.catalogue).models)
  .replace('@KORVEX_TYPES@', () => choicesHtml(answers.catalogue).types)
  .replace(marks[0], () => scriptText(first, 'the first answers'))
  .replace(marks[1], () => scriptText(script, 'the page script'));
write('index.html', page);

// ---- sw.js, and what earlier builds left ------------------------------------------

const kept = ['./', ...filesUnder(out).filter((name) => !builtNames.test(name) && name !== 'sw.js' &&
  !name.endsWith('LICENSE.txt') && !name.endsWith('.new')), ...Object.values(named)];
const worker = fs.readFileSync(path.join(source, 'sw.js.in'), 'utf8')
  .replaceAll('@KORVEX_BUILD@', build)
  .replace('@KORVEX_PAGE_FILES@', kept.map((name) => `'${name}'`).join(', '));
for (const name of filesUnder(out)) {
  if (builtNames.test(name) && !Object.values(named).includes(name)) fs.rmSync(path.join(out, name));
}
write('sw.js', worker);
console.log(`page: build ${build} in ${out}`);
