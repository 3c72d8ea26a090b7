// @ts-check
// The grid: group titles and rows as the core builds them, the description
// of the selected row, the bytes Save writes, and the bold marks the core
// gives for the texts shown against those the grid was built with.
import { $, page, tell } from './state.js';
import { closeList, editedItem, endEdit, makeValueCell, setText, wireCells } from './combobox.js';

// One row: the name, and the value cell it labels (aria-labelledby).
function makeRow(field, index) {
  const tr = document.createElement('tr');
  const th = document.createElement('th');
  th.scope = 'row';
  th.id = `label-${index}`;
  th.textContent = field.name;
  const td = document.createElement('td');
  // Marks count from what the file holds (a row Save writes otherwise is changed from the start).
  const item = { initial: field.initial, current: field.value, tr, field, index };
  // Its own description, read with the cell (not shown: the panel below
  // shows the selected row's).
  const description = document.createElement('span');
  description.id = `description-${index}`;
  description.hidden = true;
  description.textContent = field.description;
  td.append(makeValueCell(item), description);
  tr.append(th, td);
  tr.addEventListener('focusin', () => describe(item));
  tr.addEventListener('click', () => describe(item));
  return item;
}

function describe(item) {
  for (const f of page.fields) f.tr.classList.toggle('selected', f === item);
  $('description-name').textContent = item ? item.field.name : '';
  $('description-text').textContent = item ? item.field.description : '';
}

function makeGroup(group) {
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
    const item = makeRow(field, page.fields.length);
    page.fields.push(item);
    body.append(item.tr);
  }
  return body;
}

// Shows a grid from the core (kvx_build or kvx_open), with its encoding
// when the core has given it already (the page's first grid). The rows are
// made anew: a keyboard that was on a row (or in its editor) stays on that
// row (or the first), not on the page's body; a keyboard elsewhere (the
// model chooser, after a model changed by its arrows) stays where it is.
export function showGrid(grid, encoded = null) {
  const edited = editedItem();
  const active = document.activeElement;
  const focused = /^field-(\d+)$/.exec(active.id) || (edited && active === $('editor') && [null, String(edited.index)]);
  page.row = grid.row;
  page.bytes = grid.bytes;
  closeList();
  endEdit(true);
  page.fields = [];
  page.groupHeads = [];
  const table = $('grid');
  for (const body of table.querySelectorAll('tbody')) body.remove();
  table.append(...grid.groups.map(makeGroup));
  $('model').selectedIndex = grid.row;
  describe(null);
  refresh(encoded);
  if (focused && page.fields.length) page.fields[Math.min(Number(focused[1]), page.fields.length - 1)].cell.focus();
}

// The value texts, grid order.
export function values() {
  return page.fields.map((f) => f.current);
}

// The bytes that Save would write, and the marks. Before the core has
// started, they are shown as out of date until it has.
let refreshing = false;
function refresh(encoded = null) {
  if (!encoded && !page.core) {
    $('bytes').setAttribute('aria-busy', 'true');
    if (!refreshing) page.coreReady.then(() => refresh(), () => {});
    refreshing = true;
    return;
  }
  refreshing = false;
  encoded ??= page.core.encode(page.row, page.bytes, values(), page.fields.map((f) => f.initial));
  $('bytes').textContent = encoded.lines;
  $('changes').textContent = encoded.changes;
  $('changes').hidden = !encoded.changes;
  $('bytes').removeAttribute('aria-busy');
  for (const f of page.fields) {
    const changed = encoded.marks.rows[f.index];
    f.tr.classList.toggle('changed', changed);
    // Bold is for the eye; a screen reader hears "changed" after the name.
    f.cell.setAttribute('aria-labelledby', changed ? `label-${f.index} changed-word` : `label-${f.index}`);
  }
  page.groupHeads.forEach((head, g) => {
    const changed = encoded.marks.groups[g];
    head.classList.toggle('changed', changed);
    if (changed) head.firstChild.setAttribute('aria-description', document.getElementById('changed-word').textContent);
    else head.firstChild.removeAttribute('aria-description');
  });
}

// A typed text is judged by the core; one typed before the core has
// started is judged once it has, and if refused while the row still shows
// it, the row gets its text from before back and the page says why.
export function wireGrid() {
  wireCells(() => refresh(), (item, text, before) => {
    if (!page.core) {
      const fields = page.fields;
      page.coreReady.then(() => {
        const answer = page.core.typed(page.row, item.index, text);
        if (!answer.error || page.fields !== fields || item.current !== text || editedItem() === item) return;
        setText(item, before);
        tell(answer.error);
      }, () => {});
      return null;
    }
    const answer = page.core.typed(page.row, item.index, text);
    return answer.error ? { tell: () => tell(answer.error) } : null;
  });
}
