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
  fields: [],        // per field, grid order: {initial, value(), tr, group}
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

// One row: the name, and the value as a list; a write-protection sector row
// also takes typed text, kept exactly as typed.
function makeRow(field, index, group) {
  const tr = document.createElement('tr');
  const th = document.createElement('th');
  th.scope = 'row';
  const label = document.createElement('label');
  label.id = `label-${index}`;
  label.htmlFor = `field-${index}`;
  label.textContent = field.name;
  th.append(label);
  const td = document.createElement('td');
  const list = document.createElement('select');
  list.setAttribute('aria-describedby', 'description-text');
  const entry = { initial: field.value, tr, group, field };
  if (field.freeEdit) {
    const input = document.createElement('input');
    input.type = 'text';
    input.id = `field-${index}`;
    input.spellcheck = false;
    input.value = field.value;
    input.setAttribute('aria-describedby', 'description-text');
    list.id = `field-${index}-list`;
    list.setAttribute('aria-label', `${field.name} options`);
    const none = option('');
    none.hidden = true;  // shown while the typed text is no option
    list.append(none, ...field.options.map(option));
    const sync = () => {
      const at = field.options.indexOf(input.value);
      list.selectedIndex = at < 0 ? 0 : at + 1;
    };
    sync();
    input.addEventListener('input', () => { sync(); refresh(); });
    list.addEventListener('change', () => { input.value = list.value; refresh(); });
    entry.value = () => input.value;
    td.append(input, list);
  } else {
    list.id = `field-${index}`;
    list.append(...field.options.map(option));
    list.value = field.value;
    list.addEventListener('change', refresh);
    entry.value = () => list.value;
    td.append(list);
  }
  tr.append(th, td);
  tr.addEventListener('focusin', () => describe(entry));
  tr.addEventListener('click', () => describe(entry));
  return entry;
}

function describe(entry) {
  for (const f of page.fields) f.tr.classList.toggle('selected', f === entry);
  $('description-name').textContent = entry ? entry.field.name : '';
  $('description-text').textContent = entry ? entry.field.description : '';
}

function showGrid(grid) {
  page.row = grid.row;
  page.bytes = grid.bytes;
  page.fields = [];
  page.groupHeads = [];
  const table = $('grid');
  for (const body of table.querySelectorAll('tbody')) body.remove();
  grid.groups.forEach((group, g) => {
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
      const entry = makeRow(field, page.fields.length, g);
      page.fields.push(entry);
      body.append(entry.tr);
    }
    table.append(body);
  });
  $('model').selectedIndex = grid.row;
  describe(null);
  refresh();
}

function values() {
  return page.fields.map((f) => f.value());
}

// Bold marks (a row whose text differs from the one it was built with, and
// its group), and the bytes that Save would write.
function refresh() {
  const marked = new Set();
  for (const f of page.fields) {
    const changed = f.value() !== f.initial;
    f.tr.classList.toggle('changed', changed);
    if (changed) marked.add(f.group);
  }
  page.groupHeads.forEach((head, g) => head.classList.toggle('changed', marked.has(g)));
  const encoded = page.core.encode(page.row, page.bytes, values());
  $('bytes').textContent = encoded.error ? encoded.error : encoded.lines;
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
  const name = $('name').value || $('name').placeholder;
  const file = page.core.save(page.row, page.bytes, values(), $('type').value, name);
  if (file.error) {
    tell(`The option bytes were not saved.\n\n${file.error}`);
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
    tell(`The file was not opened.\n\n${file.name}: ${error.message}`);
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
  const chooser = $('model');
  chooser.addEventListener('change', modelChanged);
  // The wheel never changes the model.
  chooser.addEventListener('wheel', (e) => e.preventDefault(), { passive: false });
  $('bar').addEventListener('submit', (e) => { e.preventDefault(); save(); });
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
  page.core = makeCore(await globalThis.createKorvexCore());
  const catalogue = page.core.models();
  page.caption = catalogue.caption;
  page.models = catalogue.models;
  document.title = page.caption;
  const chooser = $('model');
  chooser.append(...catalogue.models.map((m) => option(m.name)));
  showGrid(page.core.build(catalogue.defaultRow));
  $('name').value = catalogue.models[catalogue.defaultRow].name;
  wire();
  chooser.focus();
  $('dialog').setAttribute('aria-busy', 'false');
  document.documentElement.dataset.ready = 'true';
  performance.mark('korvex-interactive');
}

start().catch((error) => {
  document.documentElement.dataset.ready = 'failed';
  tell(`The page could not start: ${error && error.message ? error.message : error}`);
});
