// @ts-check
// The grid: group titles and rows as the core builds them, the description
// of the selected row, the bytes Save writes, and the bold marks the core
// gives for the texts shown against those the grid was built with.
import { $, page, tell } from './state.js';
import { closeList, editedItem, endEdit, escapeHtml, setText, valueCellHtml, wireCells, wireValueCell } from './combobox.js';

// The grid's rows as HTML, a tbody per group: a group's title row, then a
// row per field, its name labelling its value cell (aria-labelledby) and
// its own description, read with the cell (not shown: the panel below shows
// the selected row's). The page is built with its first grid's rows in it.
export function gridHtml(grid) {
  let index = 0;
  return grid.groups.map((group) => `<tbody><tr class="group"><th colspan="2" scope="colgroup">${
    escapeHtml(group.title)}</th></tr>${group.fields.map((field) => {
    const i = index++;
    return `<tr><th scope="row" id="label-${i}">${escapeHtml(field.name)}</th><td>${
      valueCellHtml(i, field, field.value)}<span id="description-${i}" hidden>${escapeHtml(field.description)}</span></td></tr>`;
  }).join('')}</tbody>`).join('');
}

// The model chooser's and the type list's options, as HTML: the page is
// built with them in it.
export function choicesHtml(catalogue) {
  const option = (value, label) => `<option value="${escapeHtml(value)}">${escapeHtml(label)}</option>`;
  return {
    models: catalogue.models.map((m) => option(m.name, m.name)).join(''),
    types: catalogue.saveTypes.map((t) => option(t.value, t.label)).join(''),
  };
}

function describe(item) {
  for (const f of page.fields) f.tr.classList.toggle('selected', f === item);
  $('description-name').textContent = item ? item.field.name : '';
  $('description-text').textContent = item ? item.field.description : '';
}

// The rows in the table made to work for `grid`, whose rows they are.
function wireRows(grid) {
  const fields = grid.groups.flatMap((g) => g.fields);
  for (const body of $('grid').tBodies) {
    page.groupHeads.push(body.rows[0]);
    for (let r = 1; r < body.rows.length; r++) {
      const tr = body.rows[r];
      const index = page.fields.length;
      const field = fields[index];
      // Marks count from what the file holds (a row Save writes otherwise is changed from the start).
      const item = { initial: field.initial, current: field.value, tr, field, index };
      wireValueCell(item, tr.cells[1].firstChild);
      tr.addEventListener('focusin', () => describe(item));
      tr.addEventListener('click', () => describe(item));
      page.fields.push(item);
    }
  }
}

// Shows a grid from the core (kvx_build or kvx_open), with its encoding
// when the core has given it already (the page's first grid). The rows are
// made anew: a keyboard that was on a row (or in its editor) stays on that
// row (or the first), not on the page's body; a keyboard elsewhere (the
// model chooser, after a model changed by its arrows) stays where it is.
// The page's first grid is in the page already (`inPage`).
export function showGrid(grid, encoded = null, { inPage = false } = {}) {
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
  if (!inPage) {
    for (const body of [...table.tBodies]) body.remove();
    table.insertAdjacentHTML('beforeend', gridHtml(grid));
  }
  wireRows(grid);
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
