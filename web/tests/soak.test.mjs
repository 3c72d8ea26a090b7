// A seeded soak of random real input on the page (in Chromium, or in
// Firefox ESR with KORVEX_BROWSER=firefox): clicks on
// cells, options and the chooser, arrow keys, Tab, typed texts ended by
// Enter, Escape or Tab, saves by click and by Ctrl+S, and opens of files
// saved before. The test keeps its own record of what each action means for
// each row (an option clicked or stepped to, a text typed and kept, Escape
// leaving the row as it was, a model change starting from that model's
// defaults, an open loading the file) and after every save the file must
// decode (korvex-ob show --in) to that record, the grid must show it, and
// the file must hold the bytes the page said Save writes. Comparing the file
// with the grid alone cannot see a value the grid threw away. After every
// step the page must also show and offer what the record says: the model,
// the name and type Save proposes (after a model change, a Save, an Open),
// and bold exactly the rows that differ from the texts the grid was made
// with, and their groups' titles.
//
// The first few picks, keys and typing come while the core's files are
// still held back, as on a slow connection; the record holds them all the
// same.
//
// KORVEX_SOAK_STEPS (default 150) and KORVEX_SOAK_SEED steer it: a number,
// or "random" for a new seed; by default a fixed seed, so that CI repeats.
// The seed and the last actions are printed with any failure.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  allowDownloads, engine, frontPage, holdCoreRequests, launchBrowser, nextDownload, serve, withControl,
} from './harness.mjs';
import { webDir } from './load_core.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const korvexOb = process.env.KORVEX_OB || path.join(root, 'build/default/cli/korvex-ob');
const steps = Number(process.env.KORVEX_SOAK_STEPS || 150);
const seed = process.env.KORVEX_SOAK_SEED === 'random'
  ? Math.floor(Math.random() * 2 ** 31) : Number(process.env.KORVEX_SOAK_SEED || 20261217);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-soak-'));
// The browser's download folder; each file saved is moved from there into
// `work`, where later opens find it.
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

// mulberry32: small, seeded, good enough to pick actions.
let state = seed >>> 0;
function random() {
  state = (state + 0x6D2B79F5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const below = (n) => Math.floor(random() * n);
const oneOf = (list) => list[below(list.length)];

let server;
let browser;
let page;

before(async () => {
  server = await serve(webDir());
  browser = await launchBrowser(downloads);
});

after(async () => {
  await browser?.close();
  server?.child.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

const ob = (...args) => execFileSync(korvexOb, args, { encoding: 'utf8' });
const shown = () => page.$$eval('tbody .value .text', (texts) => texts.map((t) => t.textContent));
const model = () => page.$eval('#model', (s) => s.value);
const cellCount = () => page.$$eval('tbody .value', (cells) => cells.length);
const typeableRows = () => page.$$eval('tbody .value', (cells) =>
  cells.flatMap((c, i) => ('typeable' in c.dataset ? [i] : [])));

// ---- what the input meant ---------------------------------------------------------

// Each model's rows, defaults and options, from korvex-ob (not from the page).
const layouts = new Map();
function layout(name) {
  if (!layouts.has(name)) layouts.set(name, JSON.parse(ob('show', name, '--json')));
  return layouts.get(name);
}
// What the person means and is offered: the model, each row's text, the
// texts the grid was made with (a row differing from its text there is
// drawn bold, and its group's title), and the name and type Save proposes.
const meant = { model: '', texts: [], initial: [], name: '', type: 'bin' };
function startFromDefaults(name) {
  meant.model = name;
  meant.texts = layout(name).fields.map((f) => f.value);
  meant.initial = [...meant.texts];
  // A new model proposes no name (the last file held another model's
  // bytes) and the first type.
  meant.name = '';
  meant.type = 'bin';
}
const isWrp = (i) => layout(meant.model).fields[i].name.startsWith('WRP[');
// The list a row offers: its options, with a value that is none of them on
// top (a write-protection row's typed text is not listed).
function listOf(i) {
  const { options } = layout(meant.model).fields[i];
  return options.includes(meant.texts[i]) || isWrp(i) ? options : [meant.texts[i], ...options];
}
// What a step of the arrows in a closed row means.
function step(i, by) {
  const list = listOf(i);
  const next = Math.min(Math.max(list.indexOf(meant.texts[i]) + by, 0), list.length - 1);
  meant.texts[i] = list[next];
}
// A write-protection row protects for every text but the unprotected entry.
const canonical = () => meant.texts.map((t, i) => {
  if (!isWrp(i)) return t;
  const [protect, none] = layout(meant.model).fields[i].options;
  return t === none ? none : protect;
});


// ---- actions ---------------------------------------------------------------------

let lastTyped = '0';
const texts = ['0: Write Protection', '1: No Write Protection', '1: no write protection', '0', '1', 'x',
  ' 1: No Write Protection', '1: No Write Protection ', '0：Write Protection', 'Ω', ''];

const actions = {
  async chooseModel() {
    const rows = await page.$eval('#model', (s) => s.options.length);
    const target = below(rows);
    const current = await page.$eval('#model', (s) => s.selectedIndex);
    // Firefox's list opened by a click takes no keys from the test: there
    // the closed list has the keyboard (each arrow is a model change).
    if (engine === 'firefox') await page.focus('#model');
    else await page.click('#model');
    const key = target > current ? 'ArrowDown' : 'ArrowUp';
    for (let i = 0; i < Math.abs(target - current); i++) await page.keyboard.press(key);
    // Enter only: whether Escape undoes the arrows depends on whether the
    // browser showed its own popup for the click (headless shows none).
    const end = 'Enter';
    if (engine !== 'firefox') await page.keyboard.press(end);
    const names = await page.$eval('#model', (s) => [...s.options].map((o) => o.value));
    const now = await model();
    if (end === 'Enter' && names[target] !== meant.model) startFromDefaults(names[target]);
    assert.equal(now, meant.model, `model row ${target}, ${end}`);
    return `model row ${target}, ${end}`;
  },
  async pickByMouse() {
    const i = below(await cellCount());
    const typeable = (await typeableRows()).includes(i);
    await page.click(typeable ? `#field-${i} .arrow` : `#field-${i}`);
    const options = await page.$$('#listbox li');
    if (options.length === 0 || random() < 0.15) {
      await page.click('#description');  // closes the list
      return `row ${i}: list opened and left`;
    }
    const k = below(options.length);
    const list = listOf(i);
    assert.equal(options.length, list.length, `row ${i} lists ${options.length} options`);
    await options[k].click();
    meant.texts[i] = list[k];
    return `row ${i}: option ${k} clicked`;
  },
  async pickByKeys() {
    const i = below(await cellCount());
    await page.focus(`#field-${i}`);
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.up('Alt');
    const moves = below(5) - 2;
    for (let n = 0; n < Math.abs(moves); n++) await page.keyboard.press(moves > 0 ? 'ArrowDown' : 'ArrowUp');
    // The list opens on the row's value (or its first entry) and stops at
    // its ends: the option it shows active is that one.
    const list = listOf(i);
    const at = Math.min(Math.max(Math.max(list.indexOf(meant.texts[i]), 0) + moves, 0), list.length - 1);
    const active = await page.$eval('#listbox', (l) => {
      const option = l.querySelector('li[aria-selected="true"]');
      return l.hidden || !option ? null : option.textContent;
    });
    assert.equal(active, list[at], `row ${i}: the active option after ${moves} steps`);
    const end = oneOf(['Enter', 'Enter', 'Escape', 'Tab', ' ']);
    await page.keyboard.press(end);
    if (end !== 'Escape') meant.texts[i] = list[at];
    return `row ${i}: Alt+Down, ${moves} steps, ${end}`;
  },
  async type() {
    const rows = await typeableRows();
    if (rows.length === 0) return 'no typeable row';
    const i = oneOf(rows);
    let text = oneOf(texts);
    if (random() < 0.3) text = lastTyped;  // the same text as in the row before
    const end = oneOf(['Enter', 'Escape', 'Tab']);
    const byClick = random() < 0.5 || !/^[ -~]/.test(text);  // a key press needs a key: ASCII first
    if (byClick) {
      await page.click(`#field-${i} .text`);
      await withControl(page, 'KeyA');
      await page.keyboard.press('Backspace');
      await page.keyboard.type(text);
    } else {
      await page.focus(`#field-${i}`);
      await page.keyboard.type(text);  // the first key starts the editor
    }
    const editing = (await page.evaluate(() => document.activeElement.id)) === 'editor';
    assert.equal(editing, byClick || text !== '', `row ${i}: an editor after typing ${JSON.stringify(text)}`);
    if (editing) await page.keyboard.press(end);
    if (editing && end !== 'Escape') meant.texts[i] = text;
    lastTyped = text;
    return `row ${i}: ${byClick ? 'clicked, ' : ''}typed ${JSON.stringify(text)}, ${end}`;
  },
  async key() {
    const focused = await page.evaluate(() => document.activeElement.id);
    const key = oneOf(['Tab', 'ArrowDown', 'ArrowUp', 'Escape', 'F4', 'Enter', 'F2']);
    // Enter on Open would open the system's file chooser; Enter on Save or in
    // the name box saves (the save action does that, with a check).
    if (key === 'Enter' && ['open', 'save', 'name', 'type'].includes(focused)) return `${key} on ${focused} left out`;
    const models = await page.$eval('#model', (s) => [...s.options].map((o) => o.value));
    const listOpen = await page.$eval('#listbox', (l) => !l.hidden);
    await page.keyboard.press(key);
    if (key === 'F4' || key === 'Enter') await page.keyboard.press('Escape');
    // The arrows step a closed row's value, and the chooser's model.
    const arrow = { ArrowDown: 1, ArrowUp: -1 }[key];
    const cell = /^field-(\d+)$/.exec(focused);
    if (arrow && cell && !listOpen) step(Number(cell[1]), arrow);
    if (arrow && focused === 'model') {
      const next = models[Math.min(Math.max(models.indexOf(meant.model) + arrow, 0), models.length - 1)];
      if (next !== meant.model) startFromDefaults(next);
    }
    if (arrow && focused === 'type') {
      // A name ending in the other type's extension follows the type.
      const type = arrow > 0 ? 'hex' : 'bin';
      const other = type === 'hex' ? '.bin' : '.hex';
      if (meant.name.toLowerCase().endsWith(other)) meant.name = `${meant.name.slice(0, -4)}.${type}`;
      meant.type = type;
    }
    return `${key} on ${focused || 'the page'}`;
  },
};

// What the page shows and offers against the record: the model, the name
// and type Save proposes, and the bold drawn (the computed weight of each
// row's name and each group's title).
async function checkOffered() {
  const shownNow = await page.evaluate(() => {
    const bold = (el) => Number(getComputedStyle(el).fontWeight) >= 700;
    return {
      model: document.getElementById('model').value,
      name: document.getElementById('name').value,
      type: document.getElementById('type').value,
      groups: [...document.querySelectorAll('#grid tbody')].map((body) => ({
        title: bold(body.querySelector('tr.group th')),
        rows: [...body.querySelectorAll('tr:not(.group) th')].map(bold),
      })),
    };
  });
  assert.deepEqual({ model: shownNow.model, name: shownNow.name, type: shownNow.type },
    { model: meant.model, name: meant.name, type: meant.type }, 'what Save proposes');
  let i = 0;
  const meantBold = shownNow.groups.map((g) => {
    const rows = g.rows.map(() => { const k = i++; return meant.texts[k] !== meant.initial[k]; });
    return { title: rows.includes(true), rows };
  });
  assert.deepEqual(shownNow.groups, meantBold, 'bold as drawn');
}

// Saves and checks the file against the grid; returns its path.
let saves = 0;
async function saveAndCheck() {
  const name = `soak-${saves++}`;
  const type = oneOf(['bin', 'hex']);
  await page.select('#type', type);
  await page.$eval('#name', (n, v) => { n.value = v; }, name);
  const expectedLines = await page.$eval('#bytes', (b) => b.textContent);
  const values = await shown();
  const m = await model();
  const done = nextDownload(page);
  if (random() < 0.5) await page.click('#save');
  else await withControl(page, 'KeyS');
  assert.equal(await done, 'completed');
  assert.equal(page.downloaded, `${name}.${type}`);
  meant.name = page.downloaded;
  meant.type = type;
  const file = path.join(work, `${name}.${type}`);
  fs.renameSync(path.join(downloads, page.downloaded), file);
  const bytes = fs.readFileSync(file);
  const decoded = JSON.parse(ob('show', m, '--in', file, '--json'));
  // The bytes the page said it would write.
  const image = type === 'bin' ? bytes : Buffer.from(decoded.bytes.replace(/ /g, ''), 'hex');
  assert.equal(expectedLines.replace(/^0x\w+: /gm, '').replace(/\n/g, ' '), decoded.bytes);
  assert.equal(image.length, decoded.length);
  // Each row holds what the input meant, and shows it as it was typed.
  assert.equal(m, meant.model);
  const expected = canonical();
  decoded.fields.forEach((f, i) => {
    assert.equal(f.value, expected[i], `${m} ${f.name} in the file: meant ${JSON.stringify(meant.texts[i])}`);
    assert.equal(values[i], meant.texts[i], `${m} ${f.name} in the grid`);
  });
  return file;
}

async function openAndCheck(file) {
  const chooser = page.waitForFileChooser();
  await page.evaluate(() => 0);
  await page.click('#open');
  await (await chooser).accept([file]);
  await page.waitForFunction((n) => document.title.endsWith(` - ${n}`) || document.getElementById('message').open,
    {}, path.basename(file));
  if (await page.$eval('#message', (d) => d.open)) {
    const text = await page.$eval('#message-text', (p) => p.textContent);
    await page.keyboard.press('Enter');
    assert.match(text, new RegExp(`^'${path.basename(file)}' was not opened: it does not fit |^Opened `));
    if (!text.startsWith('Opened ')) return `open of ${path.basename(file)} refused`;
  }
  const decoded = JSON.parse(ob('show', await model(), '--in', file, '--json'));
  assert.deepEqual(await shown(), decoded.fields.map((f) => f.value));
  // What a file opened holds is what is meant from now on, and Save
  // proposes the file.
  meant.model = await model();
  meant.texts = decoded.fields.map((f) => f.value);
  meant.initial = [...meant.texts];
  meant.name = path.basename(file);
  meant.type = path.extname(file).slice(1);
  assert.equal(await page.$$eval('tr.changed', (rows) => rows.length), 0);
  return `opened ${path.basename(file)} as ${await model()}`;
}

test(`random real input, ${steps} steps, seed ${seed}`, async () => {
  console.log(`soak: seed ${seed}, ${steps} steps (KORVEX_SOAK_SEED=${seed} reproduces it)`);
  // A context of its own, where no service worker serves the core: its
  // files are held back for the first steps.
  page = await frontPage(await browser.createBrowserContext());
  await page.setViewport({ width: 1000, height: 1100 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await allowDownloads(page, downloads);
  const release = await holdCoreRequests(page);
  await page.goto(server.url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('html[data-ready="true"]');
  startFromDefaults(await model());
  const saved = [];
  const log = [];
  // Picks, keys and typing before the core has started count as any
  // other; the marks and the bytes come once it has.
  const early = ['pickByMouse', 'pickByKeys', 'type'];
  for (let n = 0; n < 6; n++) log.push(`before the core: ${await actions[oneOf(early)]()}`);
  assert.equal(await page.$eval('html', (h) => h.dataset.core), undefined, 'the core started while held');
  release();
  await page.waitForSelector('html[data-core="ready"]');
  await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
  await checkOffered();
  const weighted = [
    ...Array(2).fill('chooseModel'), ...Array(5).fill('pickByMouse'), ...Array(5).fill('pickByKeys'),
    ...Array(5).fill('type'), ...Array(4).fill('key'), ...Array(3).fill('save'), 'open',
  ];
  try {
    for (let n = 0; n < steps; n++) {
      const what = oneOf(weighted);
      if (what === 'save') {
        saved.push(await saveAndCheck());
        log.push(`saved ${path.basename(saved.at(-1))}`);
      } else if (what === 'open') {
        log.push(saved.length ? await openAndCheck(oneOf(saved)) : 'nothing to open yet');
      } else {
        log.push(await actions[what]());
      }
      assert.deepEqual(errors, []);
      assert.equal(await model(), meant.model, 'the model changed by itself');
      await checkOffered();
    }
    saved.push(await saveAndCheck());
  } catch (error) {
    error.message += `\nseed ${seed}; last actions:\n  ${log.slice(-8).join('\n  ')}`;
    throw error;
  }
  console.log(`soak: ${saves} saves checked, ${log.filter((l) => l.startsWith('opened')).length} files opened`);
});
