// @ts-check
// The page's state, in one place: the core, the catalogue, and the grid the
// page shows. Every other module reads and changes it here.
// An element of the page by its id; of whatever kind index.html makes it
// (an input, a select, a dialog), so its own members are used unchecked.
/** @type {(id: string) => any} */
export const $ = (id) => document.getElementById(id);

export const page = {
  core: null,        // null until the browser has started it
  coreReady: null,   // resolves once page.core is set; rejects if it cannot start
  failure: '',       // why the core did not start, as the page told it
  models: [],        // the catalogue: {name, family}
  row: 0,            // the chooser's position = the catalogue row
  bytes: [],         // the block the grid was built from (Save writes over it)
  fields: [],        // per field, grid order: {initial, current, tr, cell, text, field, index}
  unnamed: {},       // per type, the name a Save with no name downloads under
  production: null,  // the file opened, when it holds firmware: {file, name, firmware}
  groupHeads: [],    // per group: its title row
};

// The core's "document": the caption and the name and type Save proposes
// (none after a model change; the placeholder then says the name a Save
// downloads under, which follows the type).
export function showDocument(shown) {
  document.title = shown.caption;
  $('name').value = shown.name;
  $('type').value = shown.type;
  page.unnamed = shown.unnamed;
  showUnnamed();
}

// The placeholder: the name an empty box downloads under, for the type shown.
export function showUnnamed() {
  $('name').placeholder = page.unnamed[$('type').value];
}

// A message in the page's dialog (kind: error, warning or info).
export function tell(text, kind = 'error') {
  const dialog = $('message');
  $('message-text').textContent = text;
  dialog.className = kind;
  if (!dialog.open) dialog.showModal();
  $('message-ok').focus();
}

// The app's three-answer question (from the core: {text, keep, only,
// cancel}); resolves to 'keep', 'only' or 'cancel' (Escape too). The first
// answer has the focus, as the app's default.
export function ask(question) {
  const dialog = $('question');
  $('question-text').textContent = question.text;
  for (const answer of ['keep', 'only', 'cancel']) $(`question-${answer}`).textContent = question[answer];
  dialog.className = 'warning';
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue || 'cancel'), { once: true });
    dialog.showModal();
    $('question-keep').focus();
  });
}

// Runs `work` now when the core has started, else once it has. A grid about
// to be replaced (a model change, an Open) takes no input meanwhile, so that
// nothing is typed into rows that then go away. If the core cannot start,
// `undo` puts back what the person's action had changed already (the
// chooser) and the page says that `refused` (what did not happen), and why.
export function withCore(work, { replacesGrid = false, refused = 'Nothing was done', undo = () => {} } = {}) {
  if (page.core) return work();
  if (replacesGrid) $('grid').inert = true;
  return page.coreReady.then(() => {
    if (replacesGrid) $('grid').inert = false;
    return work();
  }, () => {
    if (replacesGrid) $('grid').inert = false;
    undo();
    tell(`${refused}: the page's core did not start.\n\n${page.failure}`);
  });
}
