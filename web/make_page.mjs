// Writes the page (DIR/index.html) from web/index.html, run once the core
// is built:
//   - the page's modules (web/*.js, named in the order they import each
//     other) joined into one script in the page (join_modules.mjs, which
//     checks what it removes);
//   - the core's first answers (the catalogue, the default model's grid and
//     its bytes), asked of the built core under Node, so that the page shows
//     its grid and opens its lists before the browser has started the core;
//   - the dialog's labels the app shows too (@KORVEX_LABEL_name@ in
//     web/index.html), from the catalogue's "labels", each used once.
//
//   node web/make_page.mjs DIR core.js,state.js,...,app.js
//
// Every answer still comes from the core: these three are the ones the page
// would ask it first, asked at build time.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { joinModules } from './join_modules.mjs';
import { loadCore } from './node_core.mjs';

const source = path.dirname(fileURLToPath(import.meta.url));
const [dir, moduleList] = process.argv.slice(2);
if (!dir || !moduleList) {
  console.error('usage: node make_page.mjs DIR core.js,state.js,...,app.js');
  process.exit(2);
}

const escapeHtml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// The labels put in: every mark must name one, and every label be used.
function putLabels(html, labels) {
  const used = new Set();
  const out = html.replace(/@KORVEX_LABEL_(\w+)@/g, (mark, name) => {
    if (!Object.hasOwn(labels, name)) throw new Error(`web/index.html asks for ${mark}, which the core does not give`);
    if (used.has(name)) throw new Error(`web/index.html holds ${mark} twice`);
    used.add(name);
    return escapeHtml(labels[name]);
  });
  const unused = Object.keys(labels).filter((name) => !used.has(name));
  if (unused.length) throw new Error(`web/index.html shows no @KORVEX_LABEL_${unused[0]}@`);
  return out;
}

async function firstAnswers() {
  const core = await loadCore(dir);
  const catalogue = core.models();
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
const script = joinModules(source, moduleList.split(','));
const marks = ['@KORVEX_FIRST_ANSWERS@', '@KORVEX_PAGE_SCRIPT@'];
for (const mark of marks) {
  if (template.split(mark).length !== 2) throw new Error(`web/index.html must hold ${mark} once`);
}
const page = putLabels(template, answers.catalogue.labels)
  .replace(marks[0], () => scriptText(first, 'the first answers'))
  .replace(marks[1], () => scriptText(script, 'the page script'));
const out = path.join(dir, 'index.html');
fs.writeFileSync(`${out}.new`, page);
fs.renameSync(`${out}.new`, out);
