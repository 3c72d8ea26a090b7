// The page: the model chooser, the grid, Open and Save. It only shows what
// the core answers and hands the user's texts back to it; which bits a text
// sets, which files fit a model and how files are named are the core's.
import { makeCore } from './core.js';

const $ = (id) => document.getElementById(id);

const page = {
  core: null,
  caption: '',
  models: [],        // the catalogue: {name, family}
  row: 0,            // the chooser's position = the catalogue row
  bytes: [],         // the block the grid was built from (Save writes over it)
  fields: [],        // per field, grid order: {initial, current, value(), tr, field, index}
  groupHeads: [],    // per group: its title row
};

// ---- messages ----------------------------------------------------------------

function tell(text, kind = 'error') {
  const dialog = $('message');
  $('message-text').textContent = text;
  dialog.className = kind;
  if (!dialog.open) dialog.showModal();
  $('message-ok').focus();
}

// ---- the grid ----------------------------------------------------------------

function option(text) {
  const o = document.createElement('option');
  o.value = text;
  o.textContent = text;
  return o;
}

// One row: the name, and the value cell.
function makeRow(field, index) {
  const tr = document.createElement('tr');
  // The name cell labels the value cell (aria-labelledby).
  const th = document.createElement('th');
  th.scope = 'row';
  th.id = `label-${index}`;
  th.textContent = field.name;
  const td = document.createElement('td');
  const entry = { initial: field.value, current: field.value, tr, field, index };
  entry.value = () => entry.current;
  td.append(makeValueCell(entry));
  tr.append(th, td);
  tr.addEventListener('focusin', () => describe(entry));
  tr.addEventListener('click', () => describe(entry));
  return entry;
}

// ---- value cells ---------------------------------------------------------------
//
// Each value is an ARIA combobox: a light cell that shows the text, with one
// list (role listbox) shared by all rows and opened under the cell it
// serves. A write-protection row also takes typed text, in one shared
// editor put in place of the cell; the text is kept exactly as typed. Native
// <select> elements cost the browser four times the layout time of these
// cells, and a model change rebuilds every row.

const popup = { entry: null, texts: [], active: -1 };
const editing = { entry: null, before: '' };

function makeValueCell(entry) {
  const cell = document.createElement('div');
  cell.className = 'value';
  cell.id = `field-${entry.index}`;
  cell.tabIndex = 0;
  cell.setAttribute('role', 'combobox');
  cell.setAttribute('aria-haspopup', 'listbox');
  cell.setAttribute('aria-expanded', 'false');
  cell.setAttribute('aria-controls', 'listbox');
  cell.setAttribute('aria-labelledby', `label-${entry.index}`);
  cell.setAttribute('aria-describedby', 'description-text');
  if (entry.field.freeEdit) {
    cell.dataset.typeable = '';
    cell.title = 'Type a text (or F2) to edit; Alt+Down lists the options';
  }
  const text = document.createElement('span');
  text.className = 'text';
  text.textContent = entry.current;
  const arrow = document.createElement('span');
  arrow.className = 'arrow';
  arrow.setAttribute('aria-hidden', 'true');
  cell.append(text, arrow);
  entry.cell = cell;
  entry.text = text;
  cell.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    cell.focus();
    if (entry.field.freeEdit && e.target !== arrow) startEdit(entry, entry.current);
    else if (popup.entry === entry) closeList();
    else openList(entry);
  });
  cell.addEventListener('keydown', (e) => cellKey(entry, e));
  return cell;
}

function setValue(entry, text) {
  entry.current = text;
  entry.text.textContent = text;
  refresh();
}

function openList(entry) {
  closeList();
  const listbox = $('listbox');
  popup.entry = entry;
  popup.texts = entry.field.options;  // the core lists an off-list value first
  listbox.replaceChildren(...popup.texts.map((text, k) => {
    const li = document.createElement('li');
    li.id = `option-${k}`;
    li.setAttribute('role', 'option');
    li.textContent = text;
    li.addEventListener('mousedown', (e) => { e.preventDefault(); choose(k); });
    return li;
  }));
  listbox.setAttribute('aria-labelledby', `label-${entry.index}`);
  const box = entry.cell.getBoundingClientRect();
  listbox.style.left = `${box.left + window.scrollX}px`;
  listbox.style.top = `${box.bottom + window.scrollY}px`;
  listbox.style.minWidth = `${box.width}px`;
  listbox.hidden = false;
  entry.cell.setAttribute('aria-expanded', 'true');
  activate(Math.max(popup.texts.indexOf(entry.current), 0));
}

function activate(k) {
  const items = $('listbox').children;
  popup.active = Math.min(Math.max(k, 0), items.length - 1);
  for (let i = 0; i < items.length; i++) items[i].setAttribute('aria-selected', String(i === popup.active));
  popup.entry.cell.setAttribute('aria-activedescendant', items[popup.active].id);
  items[popup.active].scrollIntoView({ block: 'nearest' });
}

function closeList() {
  if (!popup.entry) return;
  popup.entry.cell.setAttribute('aria-expanded', 'false');
  popup.entry.cell.removeAttribute('aria-activedescendant');
  $('listbox').hidden = true;
  popup.entry = null;
}

function choose(k) {
  const entry = popup.entry;
  const text = popup.texts[k];
  closeList();
  entry.cell.focus();
  if (text !== entry.current) setValue(entry, text);
}

// Keys on a cell, as on a drop-down list: Alt+Down, F4, Enter or Space open
// it; the arrows step through the options; in an open list Enter takes the
// option and Escape leaves the value as it was.
function cellKey(entry, e) {
  const open = popup.entry === entry;
  const step = { ArrowDown: 1, ArrowUp: -1, PageDown: 8, PageUp: -8 }[e.key];
  if (open) {
    if (step && !e.altKey) activate(popup.active + step);
    else if (e.key === 'Home' || e.key === 'End') activate(e.key === 'Home' ? 0 : popup.texts.length - 1);
    else if (e.key === 'Enter' || e.key === ' ' || (e.key === 'ArrowUp' && e.altKey)) choose(popup.active);
    else if (e.key === 'Escape') closeList();
    else if (e.key === 'Tab') { choose(popup.active); return; }
    else return;
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  if ((e.key === 'ArrowDown' && e.altKey) || e.key === 'F4' || e.key === 'Enter' || (e.key === ' ' && !entry.field.freeEdit)) {
    openList(entry);
  } else if (step && !e.altKey) {
    const texts = entry.field.options;
    const at = texts.indexOf(entry.current);
    const next = Math.min(Math.max(at + step, 0), texts.length - 1);
    if (texts[next] !== entry.current) setValue(entry, texts[next]);
  } else if (entry.field.freeEdit && e.key === 'F2') {
    startEdit(entry, entry.current);
  } else if (entry.field.freeEdit && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
    startEdit(entry, e.key);  // typing replaces the text, as in a spreadsheet
  } else {
    return;
  }
  e.preventDefault();
  e.stopPropagation();
}

// The shared editor takes the cell's place; every keystroke is the value
// (marks and bytes follow); Enter or leaving keeps it, Escape restores the
// text from before.
function startEdit(entry, text) {
  closeList();
  const editor = $('editor');
  editing.entry = entry;
  editing.before = entry.current;
  editor.value = text;
  editor.setAttribute('aria-labelledby', `label-${entry.index}`);
  entry.cell.hidden = true;
  entry.cell.after(editor);
  editor.hidden = false;
  editor.focus();
  editor.setSelectionRange(text.length, text.length);
  if (text !== entry.current) setValue(entry, text);
}

function endEdit(keep) {
  const entry = editing.entry;
  if (!entry) return;
  editing.entry = null;
  const editor = $('editor');
  const focused = document.activeElement === editor;
  editor.hidden = true;
  document.body.append(editor);  // out of the row, which a rebuild removes
  entry.cell.hidden = false;
  if (!keep && entry.current !== editing.before) setValue(entry, editing.before);
  if (focused) entry.cell.focus();
}

function wireEditor() {
  const editor = $('editor');
  editor.addEventListener('input', () => editing.entry && setValue(editing.entry, editor.value));
  editor.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      endEdit(e.key === 'Enter');
    } else if (e.key === 'ArrowDown' && e.altKey) {
      e.preventDefault();
      const entry = editing.entry;
      endEdit(true);
      openList(entry);
    }
  });
  editor.addEventListener('blur', () => endEdit(true));
  document.addEventListener('mousedown', (e) => {
    if (popup.entry && !$('listbox').contains(e.target) && !popup.entry.cell.contains(e.target)) closeList();
  });
}

function describe(entry) {
  for (const f of page.fields) f.tr.classList.toggle('selected', f === entry);
  $('description-name').textContent = entry ? entry.field.name : '';
  $('description-text').textContent = entry ? entry.field.description : '';
}

function showGrid(grid) {
  // The rows are made anew: the keyboard stays on the row it was on (or the
  // first), not on the page's body.
  const focused = /^field-(\d+)$/.exec(document.activeElement.id) ||
    (editing.entry && [null, String(editing.entry.index)]);
  page.row = grid.row;
  page.bytes = grid.bytes;
  closeList();
  endEdit(true);
  page.fields = [];
  page.groupHeads = [];
  const table = $('grid');
  for (const body of table.querySelectorAll('tbody')) body.remove();
  for (const group of grid.groups) {
    const body = document.createElement('tbody');
    const head = document.createElement('tr');
    head.className = 'group';
    const title = document.createElement('th');
    title.colSpan = 2;
    title.scope = 'colgroup';
    title.textContent = group.title;
    head.append(title);
    body.append(head);
    page.groupHeads.push(head);
    for (const field of group.fields) {
      const entry = makeRow(field, page.fields.length);
      page.fields.push(entry);
      body.append(entry.tr);
    }
    table.append(body);
  }
  $('model').selectedIndex = grid.row;
  describe(null);
  refresh();
  if (focused && page.fields.length) page.fields[Math.min(Number(focused[1]), page.fields.length - 1)].cell.focus();
}

function values() {
  return page.fields.map((f) => f.value());
}

// The bytes that Save would write, and the bold marks the core gives for
// the texts shown against the ones the grid was built with.
function refresh() {
  const encoded = page.core.encode(page.row, page.bytes, values(), page.fields.map((f) => f.initial));
  $('bytes').textContent = encoded.error ? encoded.error : encoded.lines;
  if (encoded.error) return;
  for (const f of page.fields) {
    const changed = encoded.marks.rows[f.index];
    f.tr.classList.toggle('changed', changed);
    // Bold is for the eye; a screen reader hears "changed" after the name.
    f.cell.setAttribute('aria-labelledby', changed ? `label-${f.index} changed-word` : `label-${f.index}`);
  }
  page.groupHeads.forEach((head, g) => {
    const changed = encoded.marks.groups[g];
    head.classList.toggle('changed', changed);
    if (changed) head.firstChild.setAttribute('aria-description', 'changed');
    else head.firstChild.removeAttribute('aria-description');
  });
}

function modelChanged() {
  const row = $('model').selectedIndex;
  if (row < 0) return;
  showGrid(page.core.build(row));
  // The opened or saved file belongs to the model it was for.
  document.title = page.caption;
  $('name').value = page.models[row].name;
}

// ---- Save and Open ------------------------------------------------------------

function download(name, data) {
  const url = URL.createObjectURL(new Blob([new Uint8Array(data)], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function save() {
  const file = page.core.save(page.row, page.bytes, values(), $('type').value, $('name').value);
  if (file.error) {
    tell(file.error);
    return;
  }
  download(file.name, file.data);
  page.bytes = page.core.encode(page.row, page.bytes, values()).bytes;
  $('name').value = file.name;
}

async function openFile(file) {
  let data;
  try {
    data = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    tell(page.core.unreadable(file.name, error.message).error);
    return;
  }
  const opened = page.core.open(file.name, data, $('model').selectedIndex, true);
  if (opened.error) {
    tell(opened.error);
    return;
  }
  showGrid(opened);
  $('name').value = file.name;
  $('type').value = opened.type;
  document.title = `${page.caption} - ${file.name}`;
  if (opened.notice) tell(opened.notice.text, opened.notice.warning ? 'warning' : 'info');
}

function openDropped(files) {
  if (files.length === 1) {
    openFile(files[0]);
    return;
  }
  const refusal = page.core.dropped(Array.from(files, (f) => f.name));
  if (refusal.error) tell(refusal.error);
}

// ---- start ----------------------------------------------------------------------

function wire() {
  wireEditor();
  const chooser = $('model');
  chooser.addEventListener('change', modelChanged);
  // The wheel never changes the model.
  chooser.addEventListener('wheel', (e) => e.preventDefault(), { passive: false });
  // As in the app, only Save saves: Enter in the File name box does nothing.
  $('bar').addEventListener('submit', (e) => e.preventDefault());
  $('save').addEventListener('click', save);
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    const input = $('file');
    if (input.files.length === 1) openFile(input.files[0]);
    input.value = '';
  });
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || $('message').open) return;
    const key = e.key.toLowerCase();
    if (key === 's') { e.preventDefault(); save(); }
    if (key === 'o') { e.preventDefault(); $('file').click(); }
  });
  document.addEventListener('dragover', (e) => { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files.length) openDropped(e.dataTransfer.files);
  });
}

async function start() {
  const compiled = await globalThis.korvexCompiled;
  page.core = makeCore(await globalThis.createKorvexCore({
    instantiateWasm: (imports, done) => {
      WebAssembly.instantiate(compiled, imports).then((instance) => done(instance));
      return {};
    },
  }));
  const catalogue = page.core.models();
  page.caption = catalogue.caption;
  page.models = catalogue.models;
  document.title = page.caption;
  $('caption').textContent = page.caption;
  const chooser = $('model');
  chooser.append(...catalogue.models.map((m) => option(m.name)));
  $('type').replaceChildren(...catalogue.saveTypes.map((t) => Object.assign(option(t.label), { value: t.value })));
  showGrid(page.core.build(catalogue.defaultRow));
  $('name').value = catalogue.models[catalogue.defaultRow].name;
  wire();
  $('dialog').setAttribute('aria-busy', 'false');
  document.documentElement.dataset.ready = 'true';
  performance.mark('korvex-interactive');
}

start().catch((error) => {
  document.documentElement.dataset.ready = 'failed';
  tell(`The page could not start: ${error && error.message ? error.message : error}\n\n` +
    'It needs a browser with WebAssembly, and its folder served by a web server ' +
    '(scripts/web serves it on http://127.0.0.1:8000/); opened as a file it cannot load its core.');
});
