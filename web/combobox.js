// @ts-check
// The value cells: each an ARIA combobox, a light cell that shows the text,
// with one list (role listbox) shared by all cells and opened under the cell
// it serves. A typeable cell (a write-protection row) also takes text, in one
// shared editor put in place of the cell; the text is kept exactly as typed.
// Native <select> elements cost the browser four times the layout time of
// these cells, and a model change rebuilds every row.
//
// A cell knows its item ({current, field: {options, freeEdit}, index}) and
// tells the page of a new text through `changed(item, text)`; it knows
// nothing else of the page.
import { $ } from './state.js';

const popup = { item: null, texts: [], active: -1 };
const editing = { item: null, before: '' };
/** @type {(item: any, text: string) => void} */
let changed = () => {};
/** @type {(item: any, text: string, before: string) => ({tell: () => void} | null)} */
let refusal = () => null;

// Shows `text` in the item's cell as its value, and tells the page.
export function setText(item, text) {
  item.current = text;
  item.text.textContent = text;
  changed(item, text);
}

// What a text becomes in HTML, as text or as an attribute's value.
export const escapeHtml = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
  .replace(/"/g, '&quot;').replace(/'/g, '&#39;');

// A value cell as HTML, for the row at `index` showing `current`: the page
// is built with its first grid in it, and a new grid comes in one piece.
// wireValueCell makes it work.
export function valueCellHtml(index, field, current) {
  const typeable = field.freeEdit
    ? ' data-typeable="" title="Type a text (or F2) to edit; Alt+Down lists the options"' : '';
  return `<div class="value" id="field-${index}" tabindex="0" role="combobox" aria-haspopup="listbox" ` +
    `aria-expanded="false" aria-controls="listbox" aria-labelledby="label-${index}" ` +
    `aria-describedby="description-${index}"${typeable}><span class="text">${escapeHtml(current)}</span>` +
    '<span class="arrow" aria-hidden="true"></span></div>';
}

// The cell of `item` ({current, field, index}) made to work.
export function wireValueCell(item, cell) {
  item.cell = cell;
  item.text = cell.firstChild;
  const arrow = cell.lastChild;
  cell.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    cell.focus();
    if (item.field.freeEdit && e.target !== arrow) startEdit(item, item.current);
    else if (popup.item === item) closeList();
    else openList(item);
  });
  cell.addEventListener('keydown', (e) => cellKey(item, e));
}

function openList(item) {
  closeList();
  const listbox = $('listbox');
  popup.item = item;
  popup.texts = item.field.options;  // the core lists an off-list value first
  listbox.replaceChildren(...popup.texts.map((text, k) => {
    const li = document.createElement('li');
    li.id = `option-${k}`;
    li.setAttribute('role', 'option');
    li.textContent = text;
    li.addEventListener('mousedown', (e) => { e.preventDefault(); choose(k); });
    return li;
  }));
  listbox.setAttribute('aria-labelledby', `label-${item.index}`);
  // Under the cell, and inside the window's width: an open list never
  // scrolls the page sideways (a phone, a zoomed window).
  const box = item.cell.getBoundingClientRect();
  listbox.style.minWidth = `${box.width}px`;
  listbox.style.left = '0';
  listbox.hidden = false;
  const room = document.documentElement.clientWidth;
  const left = Math.max(0, Math.min(box.left, room - listbox.offsetWidth));
  listbox.style.left = `${left + window.scrollX}px`;
  listbox.style.top = `${box.bottom + window.scrollY}px`;
  item.cell.setAttribute('aria-expanded', 'true');
  activate(Math.max(popup.texts.indexOf(item.current), 0));
}

function activate(k) {
  const items = $('listbox').children;
  popup.active = Math.min(Math.max(k, 0), items.length - 1);
  for (let i = 0; i < items.length; i++) items[i].setAttribute('aria-selected', String(i === popup.active));
  popup.item.cell.setAttribute('aria-activedescendant', items[popup.active].id);
  items[popup.active].scrollIntoView({ block: 'nearest' });
}

export function closeList() {
  if (!popup.item) return;
  popup.item.cell.setAttribute('aria-expanded', 'false');
  popup.item.cell.removeAttribute('aria-activedescendant');
  $('listbox').hidden = true;
  popup.item = null;
}

function choose(k) {
  const item = popup.item;
  const text = popup.texts[k];
  closeList();
  item.cell.focus();
  if (text !== item.current) setText(item, text);
}

// Keys on a cell, as on a drop-down list: Alt+Down, F4, Enter or Space open
// it; the arrows step through the options; in an open list Enter takes the
// option and Escape leaves the value as it was.
function cellKey(item, e) {
  const open = popup.item === item;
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
  if ((e.key === 'ArrowDown' && e.altKey) || e.key === 'F4' || e.key === 'Enter' || (e.key === ' ' && !item.field.freeEdit)) {
    openList(item);
  } else if (step && !e.altKey) {
    const texts = item.field.options;
    const at = texts.indexOf(item.current);
    const next = Math.min(Math.max(at + step, 0), texts.length - 1);
    if (texts[next] !== item.current) setText(item, texts[next]);
  } else if (item.field.freeEdit && e.key === 'F2') {
    startEdit(item, item.current);
  } else if (item.field.freeEdit && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
    startEdit(item, e.key);  // typing replaces the text, as in a spreadsheet
  } else {
    return;
  }
  e.preventDefault();
  e.stopPropagation();
}

// The shared editor takes the cell's place; every keystroke is the value;
// Enter or leaving keeps it, Escape restores the text from before.
function startEdit(item, text) {
  closeList();
  const editor = $('editor');
  editing.item = item;
  editing.before = item.current;
  editor.value = text;
  editor.setAttribute('aria-labelledby', `label-${item.index}`);
  item.cell.hidden = true;
  item.cell.after(editor);
  editor.hidden = false;
  editor.focus();
  editor.setSelectionRange(text.length, text.length);
  if (text !== item.current) setText(item, text);
}

// Ends an edit (keeping its text or not); the cell being edited, if any.
// Text the core does not take (a character the cell would not show) is not
// kept: the text from before comes back, and the page is told why.
export function endEdit(keep) {
  const item = editing.item;
  if (!item) return null;
  editing.item = null;
  const editor = $('editor');
  const focused = document.activeElement === editor;
  editor.hidden = true;
  $('dialog').append(editor);  // out of the row, which a rebuild removes
  item.cell.hidden = false;
  const refused = keep && item.current !== editing.before ? refusal(item, item.current, editing.before) : null;
  if ((!keep || refused) && item.current !== editing.before) setText(item, editing.before);
  if (focused) item.cell.focus();
  if (refused) refused.tell();
  return item;
}

// Once, at the start: the shared editor's and the list's events, where a
// new text goes, and who judges a typed text (`onTyped(item, text, before)`:
// null when it is taken, else {tell()} that says why not).
export function wireCells(onChange, onTyped) {
  changed = onChange;
  refusal = onTyped;
  const editor = $('editor');
  editor.addEventListener('input', () => editing.item && setText(editing.item, editor.value));
  editor.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      endEdit(e.key === 'Enter');
    } else if (e.key === 'ArrowDown' && e.altKey) {
      e.preventDefault();
      openList(endEdit(true));
    }
  });
  editor.addEventListener('blur', () => endEdit(true));
  document.addEventListener('mousedown', (e) => {
    const target = /** @type {Node} */ (e.target);
    if (popup.item && !$('listbox').contains(target) && !popup.item.cell.contains(target)) closeList();
  });
}

// The cell being edited, if any.
export function editedItem() {
  return editing.item;
}
