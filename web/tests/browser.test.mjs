// The page in a browser engine (headless Chromium; Firefox ESR headless
// with KORVEX_BROWSER=firefox; WebKitGTK's MiniBrowser on an X display with
// KORVEX_BROWSER=webkit), driven by real clicks and key presses:
// the files it saves are compared byte for byte with korvex-ob's, a file
// made by korvex-ob opens showing what `korvex-ob show --in` shows, a file of
// the wrong family is refused with the desktop app's message, and changed
// rows are drawn bold.
//
//   node --test web/tests/browser.test.mjs    (after scripts/web --build)
//   KORVEX_BROWSER=firefox node --test web/tests/browser.test.mjs
//   KORVEX_BROWSER=webkit tests/with_display.sh node --test web/tests/browser.test.mjs
// $CHROMIUM and $FIREFOX name the browsers (see harness.mjs), $KORVEX_OB the
// command line (default build/default/cli/korvex-ob).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  allowDownloads, engine, frontPage, holdCoreRequests, launchBrowser, nextDownload, serve, serveHoldingCore, within,
  withControl,
} from './harness.mjs';
import { builtVersion, familyCases, webDir } from './load_core.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const korvexOb = process.env.KORVEX_OB || path.join(root, 'build/default/cli/korvex-ob');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-web-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

let server;
let browser;
let page;
let url;

before(async () => {
  server = await serve(webDir());
  url = server.url;
  browser = await launchBrowser(downloads);
});

after(async () => {
  await browser?.close();
  server?.child.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

// The page is usable before its core has started (its first grid comes
// with it); the tests wait for both, but for the one that holds the core
// back: it gets a release() that lets the core's files through.
async function freshPage(viewport = { width: 1000, height: 1000 }, { holdCore = false } = {}) {
  page?.isClosed() === false && await page.close();
  // Held: a context of its own, where no service worker serves the files;
  // in WebKit, whose requests WebDriver cannot intercept, a server of its own.
  const ownServer = holdCore && engine === 'webkit' && await serveHoldingCore(webDir());
  page = await frontPage(holdCore && !ownServer ? await browser.createBrowserContext() : browser);
  await page.setViewport(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await allowDownloads(page, downloads);
  if (ownServer) {
    page.release = ownServer.release;
    page.browserContext = () => ({ close: async () => ownServer.close() });
  } else if (holdCore) {
    page.release = await holdCoreRequests(page);
  }
  // Held, the page's load event waits for the core's loader.
  await page.goto(ownServer ? ownServer.url : url, holdCore ? { waitUntil: 'domcontentloaded' } : {});
  await page.waitForSelector('html[data-ready="true"]');
  if (!holdCore) await page.waitForSelector('html[data-core="ready"]');
  return page;
}

// ---- driving the page as a person does ----------------------------------------

const ob = (...args) => execFileSync(korvexOb, args, { encoding: 'utf8' });

async function fieldIndex(name) {
  const names = await page.$$eval('tbody th[scope="row"]', (cells) => cells.map((c) => c.textContent));
  const at = names.indexOf(name);
  assert.ok(at >= 0, `no row ${name}`);
  return at;
}

// A native list (the model chooser, the file type): opened with a click,
// walked to `text` with the arrow keys. In Firefox a list opened by a click
// takes no keys from the test, and WebKit opens it as a menu of the
// desktop's: there the closed list is stepped by keys.
async function pick(selector, text) {
  const { index, current } = await page.$eval(selector, (s, t) =>
    ({ index: [...s.options].findIndex((o) => o.value === t), current: s.selectedIndex }), text);
  assert.ok(index >= 0, `${selector} offers no '${text}'`);
  if (engine !== 'chromium') {
    await page.focus(selector);
    const key = index > current ? 'ArrowDown' : 'ArrowUp';
    for (let i = 0; i < Math.abs(index - current); i++) await page.keyboard.press(key);
  } else {
    await page.click(selector);
    await walk(index - current);
  }
  assert.equal(await page.$eval(selector, (s) => s.value), text);
}

async function walk(steps) {
  const key = steps > 0 ? 'ArrowDown' : 'ArrowUp';
  for (let i = 0; i < Math.abs(steps); i++) await page.keyboard.press(key);
  await page.keyboard.press('Enter');
}

async function typeInto(selector, text) {
  await page.click(selector, { clickCount: 3 });
  await withControl(page, 'KeyA');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

const cellText = (i) => page.$eval(`#field-${i} .text`, (t) => t.textContent);
const typeable = (i) => page.$eval(`#field-${i}`, (c) => 'typeable' in c.dataset);

// Opens a row's list with a click (on the arrow of a typeable row) and
// returns its texts and the one marked as the current.
async function openRowList(i) {
  await page.click(await typeable(i) ? `#field-${i} .arrow` : `#field-${i}`);
  await page.waitForSelector('#listbox:not([hidden])');
  return page.$eval('#listbox', (l) => ({
    texts: [...l.children].map((li) => li.textContent),
    current: [...l.children].findIndex((li) => li.getAttribute('aria-selected') === 'true'),
  }));
}

// Sets a field by its row: picked from its list with clicks and arrow keys,
// or (`typed`) typed into a typeable row and taken with Enter.
async function set(name, text, { typed = false } = {}) {
  const i = await fieldIndex(name);
  if (typed) {
    assert.ok(await typeable(i), `${name} takes no typed text`);
    await page.click(`#field-${i} .text`);
    await typeInto('#editor', text);
    await page.keyboard.press('Enter');
  } else {
    const { texts, current } = await openRowList(i);
    const index = texts.indexOf(text);
    assert.ok(index >= 0, `${name} offers no '${text}'`);
    await walk(index - current);
  }
  assert.equal(await cellText(i), text);
}

async function shownValues() {
  return page.$$eval('tbody .value .text', (texts) => texts.map((t) => t.textContent));
}

// The option of `name` that starts with `start`, as the row's list shows it.
async function optionText(name, start) {
  const { texts } = await openRowList(await fieldIndex(name));
  await page.keyboard.press('Escape');
  const found = texts.filter((o) => o.startsWith(start));
  assert.equal(found.length, 1, `${name}: '${start}'`);
  return found[0];
}

async function save(name, type) {
  await typeInto('#name', name);
  await pick('#type', type);
  const done = nextDownload(page);
  await page.click('#save');
  assert.equal(await done, 'completed');
  const saved = await page.$eval('#name', (n) => n.value);
  return { name: saved, bytes: fs.readFileSync(path.join(downloads, saved)) };
}

// Answers the file chooser that `action` opens with `file`. The chooser is
// intercepted only once Chromium has taken the request to intercept it: a
// round trip to the page after asking makes sure of that. WebKit's chooser
// is the desktop's, which WebDriver cannot answer: there the file goes to
// the page's file input, where the chooser would put it, and the action is
// left out.
async function chooseFile(action, file) {
  if (engine === 'webkit') {
    await page.chooseFile('#file', file);
    return;
  }
  const chooser = page.waitForFileChooser();
  await page.evaluate(() => 0);
  await action();
  await (await chooser).accept([file]);
}


async function message() {
  await page.waitForSelector('dialog#message[open]');
  const text = await page.$eval('#message-text', (p) => p.textContent);
  await page.keyboard.press('Enter');  // OK has the focus
  await page.waitForSelector('dialog#message:not([open])');
  return text;
}

const isBold = (selector) => page.$eval(selector, (el) => Number(getComputedStyle(el).fontWeight) >= 700);

// ---- the tests ------------------------------------------------------------------------

test('each family: values set by clicks and typing save the bytes of the shared table and of korvex-ob', async () => {
  await freshPage();
  const cases = familyCases();
  for (const c of cases) {
    await pick('#model', 'KVX-A10');  // from the defaults: a model chosen again keeps its grid
    await pick('#model', c.model);
    const args = [];
    for (const [name, start] of Object.entries(c.set || {})) {
      const text = await optionText(name, start);
      await set(name, text);
      args.push('--set', `${name}=${text}`);
    }
    for (const [name, text] of Object.entries(c.typed || {})) {
      await set(name, text, { typed: true });
      args.push('--set', `${name}=${text}`);
    }
    for (const type of ['bin', 'hex']) {
      const file = await save(`${c.model}-Web`, type);
      assert.equal(file.name, `${c.model.toLowerCase()}-web.${type}`);
      if (type === 'bin') assert.deepEqual([...file.bytes], c.bytes, `${c.model}: the table's bytes`);
      if (c.korvexOb === 'refuses') continue;  // a text only the grid takes
      const expected = path.join(work, `expected.${type}`);
      ob('write', c.model, '-o', expected, ...args);
      assert.deepEqual(file.bytes, fs.readFileSync(expected), `${c.model} .${type}`);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('a typed lower-case entry text saves the sector protected', async () => {
  await freshPage();
  await set('WRP[15]', '1: no write protection', { typed: true });
  // Bold: the text differs from the one the row was built with.
  assert.equal(await isBold(`#field-${await fieldIndex('WRP[15]')}`), true);
  const file = await save('typed', 'bin');
  ob('write', 'KVX-B20', '-o', path.join(work, 'protected.bin'), '--set', 'WRP[15]=0');
  assert.deepEqual(file.bytes, fs.readFileSync(path.join(work, 'protected.bin')));
  assert.equal(file.bytes[13], 0x7F);
});

// Text that looks like the unprotected entry but holds a character the cell
// would not show is refused as the app refuses it (its words), the row keeps
// its text, and Save writes the sector unprotected.
test('typed text with a hidden character is refused with the app\'s words', async () => {
  await freshPage();
  const i = await fieldIndex('WRP[15]');
  const cases = [
    ['1:\u00A0No Write Protection', 'a no-break space (U+00A0) at character 3'],
    ['1: No\u200B Write Protection', 'a character of no width (U+200B) at character 6'],
    ['1:\u3000No Write Protection', 'a full-width space (U+3000) at character 3'],
  ];
  for (const [typed, hidden] of cases) {
    await page.click(`#field-${i} .text`);
    await typeInto('#editor', typed);
    await page.keyboard.press('Enter');
    assert.equal(await message(), `The text typed for WRP[15] was not taken: it holds ${hidden}, which the cell ` +
      'would not show.\n\nAny text but "1: No Write Protection" protects the sector. Type the text again, or pick an ' +
      'entry from the list.', JSON.stringify(typed));
    assert.equal(await cellText(i), '1: No Write Protection');
  }
  const file = await save('hidden', 'bin');
  ob('write', 'KVX-B20', '-o', path.join(work, 'defaults.bin'));
  assert.deepEqual(file.bytes, fs.readFileSync(path.join(work, 'defaults.bin')));
  assert.deepEqual(page.errors, []);
});

test('before the core has started: lists open, picks and typing count, Save and a model change wait for it', async () => {
  await freshPage(undefined, { holdCore: true });
  assert.equal(await page.$eval('html', (h) => h.dataset.core), undefined);
  // The first grid works: a list opens, a pick and a typed text are shown.
  await set('BOR_EN', '1: BOR Enable');
  await set('WRP[15]', '1: no write protection', { typed: true });
  assert.equal(await page.$eval('#bytes', (b) => b.getAttribute('aria-busy')), 'true');
  // Save and the next model wait for the core.
  await typeInto('#name', 'early');
  await pick('#type', 'bin');
  const done = nextDownload(page);
  await page.click('#save');
  // A change after the press is not what that Save saves.
  await set('IWDG_SW', '0: hardware watchdog');
  await pick('#model', 'KVX-G10');
  assert.equal(await page.$eval('#grid', (g) => g.inert), true);
  assert.deepEqual(fs.readdirSync(downloads).filter((f) => f.startsWith('early')), []);
  page.release();
  assert.equal(await within(done, 20000, 'the Save pressed before the core had started'), 'completed');
  // What was shown at the Save: BOR_EN (byte 1 bit 0) and WRP[15] (byte 13
  // bit 7) with their complements, worked out by hand.
  assert.deepEqual([...fs.readFileSync(path.join(downloads, 'early.bin'))],
    [0xAA, 0xBF, 0x55, 0x40, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80]);
  // Then the model change.
  await page.waitForFunction(() => document.querySelector('#name').placeholder === 'kvx-g10.bin');
  assert.equal(await page.$eval('#name', (n) => n.value), '');
  assert.equal(await page.$eval('#grid', (g) => g.inert), false);
  assert.equal(await page.$eval('#bytes', (b) => b.hasAttribute('aria-busy')), false);
  assert.equal(await page.$eval('#bytes', (b) => b.textContent.replace(/^0x\w+: /gm, '').replace(/\n/g, ' ')),
    'AA 90 55 6F 0F 00 F0 FF 00 00 FF FF FF 00 00 FF');
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
});

// Typed before the core has started, a text the core would refuse is
// judged once it has: the row gets its text back and the page says why.
test('a hidden character typed before the core has started is refused once it has', async () => {
  await freshPage(undefined, { holdCore: true });
  const i = await fieldIndex('WRP[3]');
  const before = await cellText(i);
  await set('WRP[3]', '1:\u00A0No Write Protection', { typed: true });
  assert.equal(await cellText(i), '1:\u00A0No Write Protection');
  page.release();
  assert.match(await message(), /^The text typed for WRP\[3\] was not taken: it holds a no-break space \(U\+00A0\) at character 3/);
  assert.equal(await cellText(i), before);
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
});

test('a core that cannot be fetched is told, and the grid stays as it was', async () => {
  await freshPage(undefined, { holdCore: true });
  await set('BOR_EN', '1: BOR Enable');
  await page.click('#save');
  page.release(false);
  assert.match(await message(), /^Nothing was saved: the page's core did not start\.\n\nThe page could not start: korvex-core\.\w+\.(wasm|js) did not load.*\n\nIt needs a browser with WebAssembly, and its folder served by a web server.* Reload the page once its server answers\.$/s);
  assert.equal(await page.$eval('html', (h) => h.dataset.ready), 'failed');
  assert.equal(await cellText(await fieldIndex('BOR_EN')), '1: BOR Enable');
  await page.browserContext().close();
});

test('a .wasm that fails while the loader is on its way is told at once, and no promise is left unhandled', async () => {
  await freshPage(undefined, { holdCore: true });
  await page.evaluate(() => {
    window.unhandled = [];
    window.addEventListener('unhandledrejection', (e) => window.unhandled.push(String(e.reason)));
  });
  // A model chosen meanwhile is not taken: the chooser goes back.
  await pick('#model', 'KVX-G10');
  page.release(false, ['wasm']);
  assert.match(await message(), /^The model was not changed: the page's core did not start\.\n\nThe page could not start: korvex-core\.\w+\.wasm did not load/);
  assert.equal(await page.$eval('html', (h) => h.dataset.ready), 'failed');
  assert.equal(await page.$eval('#model', (m) => m.value), 'KVX-B20');
  assert.equal(await page.$eval('#grid', (g) => g.inert), false);
  page.release(true, ['js']);
  await page.waitForFunction(() => typeof globalThis.createKorvexCore === 'function');
  assert.deepEqual(await page.evaluate(() => window.unhandled), []);
  assert.deepEqual(page.errors, []);
  await page.browserContext().close();
});

test('a file made by korvex-ob opens showing what korvex-ob show --in shows', async () => {
  await freshPage();
  const cases = [
    ['KVX-B30', 'b30.hex', ['--set', 'BOR_EN=1', '--set', 'SDK_STRT=0x5000', '--set', 'WRP[4]=0']],
    ['KVX-G10', 'g10.bin', ['--set', 'RDP=0x55', '--set', 'nBOOT1_BOOT0=11']],
  ];
  for (const [model, name, args] of cases) {
    const file = path.join(work, name);
    ob('write', model, '-o', file, ...args);
    const shown = JSON.parse(ob('show', model, '--in', file, '--json'));
    // A .bin of 16 bytes fits several families: choose the model first.
    await pick('#model', model);
    await chooseFile(() => page.click('#open'), file);
    await page.waitForFunction((n) => document.title.endsWith(` - ${n}`), {}, name);
    assert.equal(await page.$eval('#model', (s) => s.value), model);
    assert.deepEqual(await shownValues(), shown.fields.map((f) => f.value));
    assert.equal(await page.$eval('#bytes', (b) => b.textContent.replace(/^0x\w+: /gm, '').replace(/\n/g, ' ')),
      shown.bytes);
    assert.equal(await page.$$eval('tr.changed', (rows) => rows.length), 0);
    // What it changes against the defaults: korvex-ob's report, less its count line.
    const said = ob('changes', file, '--model', model).trimEnd().split('\n').slice(0, -1).join('\n');
    assert.equal(await page.$eval('#changes', (c) => (c.hidden ? '' : c.textContent)),
      said ? `Changed from the defaults:\n${said}` : '');
    // Save proposes the file opened: its name and its type.
    assert.equal(await page.$eval('#name', (n) => n.value), name);
    assert.equal(await page.$eval('#type', (t) => t.value), path.extname(name).slice(1));
  }
});

// The steps of the table the app's tests take too (tests/data/
// document_cases.json): after each, the model, the caption, and the name and
// type Save proposes.
test('model changes, Opens and Saves show what the shared table says', async () => {
  await freshPage();
  const table = JSON.parse(fs.readFileSync(path.join(root, 'tests/data/document_cases.json'), 'utf8'));
  const caption = `KorvexOptionBytesConfig V${builtVersion()}`;
  assert.ok(table.steps.length > 0);
  for (const step of table.steps) {
    const what = JSON.stringify(step);
    if (step.do === 'open') {
      const file = path.join(work, step.file);
      ob('write', step.writtenFor, '-o', file);
      await chooseFile(() => page.click('#open'), file);
      await page.waitForFunction((n) => document.title.endsWith(` - ${n}`), {}, step.file);
    } else if (step.do === 'model') {
      await pick('#model', step.model);
      await page.waitForFunction((m) => document.querySelector('#name').placeholder === `${m.toLowerCase()}.bin`, {}, step.model);
    } else if (step.do === 'save') {
      await save(step.as, step.type);
    }
    const shows = await page.evaluate(() => ({
      model: document.querySelector('#model').value,
      title: document.title,
      name: document.querySelector('#name').value,
      type: document.querySelector('#type').value,
    }));
    assert.deepEqual(shows, {
      model: step.shows.model,
      title: step.shows.file === null ? caption : `${caption} - ${step.shows.file}`,
      name: step.shows.name,
      type: step.shows.type,
    }, what);
  }
});

test('Enter in the File name box saves nothing; Save saves once',
  { skip: engine !== 'chromium' && 'counts the downloads begun, which only the DevTools protocol reports' }, async () => {
  await freshPage();
  let started = 0;
  const count = () => { started += 1; };
  page.cdp.on('Browser.downloadWillBegin', count);
  await typeInto('#name', 'enter-test');
  await page.keyboard.press('Enter');
  // A download that Enter started would begin before the one Save starts.
  const done = nextDownload(page);
  await page.click('#save');
  assert.equal(await done, 'completed');
  page.cdp.off('Browser.downloadWillBegin', count);
  assert.equal(started, 1);
});

test('a file of the wrong family is refused with the message, and nothing changes', async () => {
  await freshPage();
  const file = path.join(work, 'a20.hex');
  ob('write', 'KVX-A20', '-o', file);
  await set('WRP[1]', '0: Write Protection', { typed: true });
  const before = await shownValues();
  await chooseFile(async () => {
    await withControl(page, 'KeyO');
  }, file);
  assert.equal(await message(),
    "'a20.hex' was not opened: it does not fit KVX-B20.\n\n" +
    'The file holds 16 bytes at 0x1FFF0080-0x1FFF008F; KVX-B20 option bytes are 16 bytes at ' +
    '0x1FFF0E80-0x1FFF0E8F.\n\n' +
    'It fits KVX-A20, KVX-A21, KVX-B10, KVX-B12, KVX-D10, KVX-E10, KVX-G10: choose the model, then open ' +
    'the file again.');
  assert.equal(await page.$eval('#model', (s) => s.value), 'KVX-B20');
  assert.deepEqual(await shownValues(), before);
  assert.equal(await page.title(), `KorvexOptionBytesConfig V${builtVersion()}`);
});

test('bold marks: a changed row and its group, and off again', async () => {
  await freshPage();
  const i = await fieldIndex('BOR_EN');
  const row = `#field-${i}`;
  const group = 'tbody:first-of-type tr.group th';
  const initial = await cellText(i);
  assert.equal(await isBold(row), false);
  assert.equal(await isBold(group), false);
  await set('BOR_EN', await optionText('BOR_EN', '1'));
  assert.equal(await isBold(row), true);
  assert.equal(await isBold(`#label-${i}`), true);
  assert.equal(await page.$eval('#listbox', (l) => l.hidden), true);
  assert.equal(await isBold(group), true);
  assert.equal(await isBold('tbody:last-of-type tr.group th'), false);
  await set('BOR_EN', initial);
  assert.equal(await isBold(row), false);
  assert.equal(await isBold(group), false);
  // A model change builds the grid anew: nothing bold.
  await set('BOR_EN', await optionText('BOR_EN', '1'));
  await pick('#model', 'KVX-B21');
  assert.equal(await page.$$eval('tr.changed', (rows) => rows.length), 0);
});

test('the keyboard reaches everything; the wheel leaves the model alone; the row tells its description', async () => {
  await freshPage();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'model');
  const order = [];
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ['open', 'name', 'type', 'save', 'field-0', 'field-1', 'field-2']);
  assert.equal(await page.$eval('#description-name', (d) => d.textContent), 'BOR_LEV');
  // The chooser consumes wheel turns (Chromium would not turn a closed list
  // anyway; other browsers may).
  await page.evaluate(() => document.addEventListener('wheel', (e) => { window.wheelTaken = e.defaultPrevented; }));
  const box = await (await page.$('#model')).boundingBox();
  await page.mouse.move(box.x + 10, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: 300 });
  await page.waitForFunction(() => window.wheelTaken !== undefined);
  assert.equal(await page.evaluate(() => window.wheelTaken), true);
  assert.equal(await page.$eval('#model', (s) => s.value), 'KVX-B20');
  // A write-protection row's description has two lines, as the app shows it.
  await page.click(`#field-${await fieldIndex('WRP[0]')}`);
  assert.match(await page.$eval('#description-text', (d) => d.textContent), /desc WRP\nWRP address: 0x08000000~/);
  await page.keyboard.press('Escape');
  // The grid by keys alone: Alt+Down opens a row's list, Escape leaves the
  // value as it was, Enter takes the option; Down on a closed row steps;
  // typing into a write-protection row edits it, Escape restores the text.
  const bor = await fieldIndex('BOR_EN');
  await page.focus(`#field-${bor}`);
  const press = async (...keys) => { for (const k of keys) await page.keyboard.press(k); };
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Alt');
  await press('ArrowDown', 'Escape');
  assert.equal(await cellText(bor), '0: BOR Disable');
  await press('F4', 'ArrowDown', 'Enter');
  assert.equal(await cellText(bor), '1: BOR Enable');
  await press('ArrowUp');
  assert.equal(await cellText(bor), '0: BOR Disable');
  // The arrows stop at either end, on the closed row and in its open list,
  // as in the desktop app: they never wrap round.
  await press('ArrowUp');
  assert.equal(await cellText(bor), '0: BOR Disable');
  await press('F4', 'ArrowUp', 'Enter');
  assert.equal(await cellText(bor), '0: BOR Disable');
  await press('ArrowDown', 'ArrowDown', 'ArrowDown');
  assert.equal(await cellText(bor), '1: BOR Enable');
  await press('F4', 'ArrowDown', 'ArrowDown', 'Enter');
  assert.equal(await cellText(bor), '1: BOR Enable');
  await press('ArrowUp');
  assert.equal(await cellText(bor), '0: BOR Disable');
  const wrp = await fieldIndex('WRP[3]');
  await page.focus(`#field-${wrp}`);
  await page.keyboard.type('0: x');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'editor');
  assert.equal(await isBold(`#editor`), true);
  await press('Escape');
  assert.equal(await cellText(wrp), '1: No Write Protection');
  assert.equal(await page.evaluate(() => document.activeElement.id), `field-${wrp}`);
  assert.equal(await page.$$eval('tr.changed', (rows) => rows.length), 0);
  // Ctrl+S saves from anywhere.
  const done = nextDownload(page);
  await withControl(page, 'KeyS');
  assert.equal(await done, 'completed');
  assert.ok(fs.existsSync(path.join(downloads, 'kvx-b20.bin')));
});

test('the wheel over a row never changes its value; models chosen by keys keep the keys on the chooser', async () => {
  await freshPage({ width: 1000, height: 400 });
  const rdp = await fieldIndex('RDP');
  const wrp = await fieldIndex('WRP[3]');
  const before = await shownValues();
  const turnOver = async (selector) => {
    const box = await (await page.$(selector)).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (const deltaY of [100, 100, -100]) await page.mouse.wheel({ deltaY });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  };
  // A focused row, its open list, a typed row's open editor.
  await page.focus(`#field-${rdp}`);
  await turnOver(`#field-${rdp}`);
  await openRowList(rdp);
  await turnOver('#listbox');
  await page.keyboard.press('Escape');
  await page.click(`#field-${wrp} .text`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'editor');
  await turnOver('#editor');
  assert.equal(await page.$eval('#editor', (e) => e.value), '1: No Write Protection');
  await page.keyboard.press('Escape');
  assert.deepEqual(await shownValues(), before);
  const done = nextDownload(page);
  await withControl(page, 'KeyS');
  assert.equal(await done, 'completed');
  assert.deepEqual(fs.readFileSync(path.join(downloads, 'kvx-b20.bin')),
                   execFileSync(korvexOb, ['write', 'KVX-B20', '--format', 'bin', '-o', '-'], { stdio: ['ignore', 'pipe', 'ignore'] }));
  // Down, Down on the chooser: two models on, the keys still there, no row selected.
  const models = ob('models').trim().split('\n').map((line) => line.split(/\s+/)[0]);
  const first = models.indexOf(await page.$eval('#model', (m) => m.value));
  await page.focus('#model');
  for (const step of [1, 2]) {
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction((name) => document.querySelector('#model').value === name &&
      document.querySelector('html').dataset.core === 'ready', {}, models[first + step]);
    await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'model');
    assert.equal(await page.$$eval('tr.selected', (rows) => rows.length), 0);
  }
});

test('a dropped file opens; several dropped files open nothing', async () => {
  await freshPage();
  const file = path.join(work, 'drop.hex');
  ob('write', 'KVX-B30', '-o', file, '--set', 'RDP=0x55');
  const drop = (files) => page.evaluate((files) => {
    const data = new DataTransfer();
    for (const [name, text] of files) data.items.add(new File([text], name));
    document.querySelector('#grid').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, files);
  const text = fs.readFileSync(file, 'latin1');
  await drop([['drop.hex', text], ['other.bin', 'x']]);
  assert.equal(await message(), 'Nothing was opened: drop one file at a time. These 2 were dropped:\ndrop.hex\nother.bin');
  assert.equal(await page.$eval('#model', (s) => s.value), 'KVX-B20');
  await drop([['drop.hex', text]]);
  await page.waitForFunction(() => document.title.endsWith(' - drop.hex'));
  assert.equal(await page.$eval('#model', (s) => s.value), 'KVX-B30');
  assert.equal(await cellText(await fieldIndex('RDP')), '0x55: level 1, read protection active');
});

test('after an Open, and after its notice, the keyboard is on the row it was on', async () => {
  await freshPage();
  const fw = path.join(work, 'fw.hex');
  fs.writeFileSync(fw, ':020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n');
  const plain = path.join(work, 'focus.hex');
  const production = path.join(work, 'production.hex');
  ob('write', 'KVX-B20', '-o', plain);
  ob('merge', fw, 'KVX-B20', '-o', production);
  const row = await fieldIndex('WRP[2]');
  for (const [file, notice] of [[plain, false], [production, true]]) {
    await page.focus(`#field-${row}`);
    await chooseFile(async () => {
      await withControl(page, 'KeyO');
    }, file);
    await page.waitForFunction((n) => document.title.endsWith(` - ${n}`), {}, path.basename(file));
    if (notice) assert.match(await message(), /firmware/);
    assert.equal(await page.evaluate(() => document.activeElement.id), `field-${row}`, path.basename(file));
  }
});

// A production file opened: a Save under its name asks the app's question.
// "Keep the firmware" downloads the whole file with the new block, what
// korvex-ob merge --replace makes of it; "Option bytes only" the block alone
// under a name of its own (after which the grid's file is that one, and
// Save asks nothing); Cancel saves nothing.
test('Save of a production file keeps its firmware, or saves the option bytes under a name of their own', async () => {
  await freshPage();
  const fw = path.join(work, 'firmware.hex');
  fs.writeFileSync(fw, hexRecord(4, 0, [0x08, 0x00]) + hexRecord(0, 0, [1, 2, 3, 4, 5, 6, 7, 8]) +
    hexRecord(4, 0, [0x08, 0x01]) + hexRecord(0, 0x1000, [9, 10, 11]) + hexRecord(5, 0, [0x08, 0x00, 0x01, 0x01]) +
    hexRecord(1, 0, []));
  const production = path.join(work, 'line3.hex');
  ob('merge', fw, 'KVX-B20', '-o', production);
  await chooseFile(() => page.click('#open'), production);
  await page.waitForFunction(() => document.title.endsWith(' - line3.hex'));
  assert.match(await message(), /The file also holds 11 bytes outside the option-byte block at .* \(firmware\); it is not shown\. Save into this file keeps it unless you choose otherwise; Save to another file writes the option bytes alone\./);
  await set('BOR_EN', '1: BOR Enable');
  const question = async () => {
    await page.waitForSelector('dialog#question[open]');
    return page.evaluate(() => ({ text: document.querySelector('#question-text').textContent, focused: document.activeElement.id }));
  };
  const asked = {
    text: "'line3.hex' holds 11 bytes of firmware beside the option bytes.\n\n" +
      'Keep the firmware: the new option bytes go into the file, every other byte stays.\n' +
      "Option bytes only: the option bytes alone, saved as 'line3-option-bytes.hex'; the firmware is not in it.",
    focused: 'question-keep',
  };

  await page.click('#save');
  assert.deepEqual(await question(), asked);
  await page.click('#question-cancel');
  await page.waitForSelector('dialog#question:not([open])');
  assert.equal(await page.$eval('#name', (n) => n.value), 'line3.hex');

  let done = nextDownload(page);
  await page.click('#save');
  assert.deepEqual(await question(), asked);
  await page.keyboard.press('Enter');
  assert.equal(await within(done, 20000, 'the download of the file with its firmware'), 'completed');
  assert.equal(page.downloaded, 'line3.hex');
  const expected = path.join(work, 'line3-expected.hex');
  ob('merge', production, 'KVX-B20', '--replace', '-o', expected, '--set', 'BOR_EN=1');
  assert.equal(fs.readFileSync(path.join(downloads, 'line3.hex'), 'latin1'), fs.readFileSync(expected, 'latin1'));

  done = nextDownload(page);
  await page.click('#save');
  assert.deepEqual(await question(), asked);
  await page.click('#question-only');
  assert.equal(await within(done, 20000, 'the download of the option bytes alone'), 'completed');
  assert.equal(page.downloaded, 'line3-option-bytes.hex');
  assert.equal(await page.$eval('#name', (n) => n.value), 'line3-option-bytes.hex');
  const alone = path.join(work, 'line3-alone.hex');
  ob('write', 'KVX-B20', '-o', alone, '--set', 'BOR_EN=1');
  assert.equal(fs.readFileSync(path.join(downloads, 'line3-option-bytes.hex'), 'latin1'), fs.readFileSync(alone, 'latin1'));

  done = nextDownload(page);
  await page.click('#save');
  assert.equal(await within(done, 20000, 'a Save once the grid\'s file holds no firmware'), 'completed');
  assert.equal(await page.$eval('dialog#question', (d) => d.open), false);
  assert.deepEqual(page.errors, []);
});

test('a screen reader hears which rows and groups changed, and the page has a heading',
  { skip: engine !== 'chromium' && 'reads the accessibility tree through the DevTools protocol' }, async () => {
  await freshPage();
  const accessible = async () => {
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    const nodes = [];
    const walkTree = (n) => { nodes.push(n); (n.children || []).forEach(walkTree); };
    walkTree(tree);
    return nodes;
  };
  const i = await fieldIndex('BOR_EN');
  const initial = await cellText(i);
  const nameOf = async () => (await accessible()).find((n) => n.role === 'combobox' && n.name.startsWith('BOR_EN'));
  const groupTitle = await page.$eval('tbody:first-of-type tr.group th', (th) => th.textContent);
  const groupOf = async () => (await accessible()).find((n) => n.name === groupTitle);
  assert.equal((await nameOf()).name, 'BOR_EN');
  assert.equal((await groupOf()).description || '', '');
  await set('BOR_EN', await optionText('BOR_EN', '1'));
  assert.equal((await nameOf()).name, 'BOR_EN changed');
  assert.equal((await groupOf()).description, 'changed');
  await set('BOR_EN', initial);
  assert.equal((await nameOf()).name, 'BOR_EN');
  assert.equal((await groupOf()).description || '', '');
  const heading = (await accessible()).find((n) => n.role === 'heading' && n.level === 1);
  assert.equal(heading?.name, await page.title());
  // Each row is described by its own description, whichever row was
  // selected last; Save by the bytes it writes and what they change.
  await page.click(`#field-${await fieldIndex('RDP')} .text`);
  await page.keyboard.press('Escape');
  const rows = (await accessible()).filter((n) => n.role === 'combobox' && /^(BOR_EN|RDP|WRP\[0\])/.test(n.name));
  assert.equal(rows.length, 3);
  for (const row of rows) {
    const name = row.name.split(' ')[0];
    const own = await page.evaluate((n) => {
      const cell = [...document.querySelectorAll('[role=combobox]')].find((c) =>
        document.getElementById(c.getAttribute('aria-labelledby').split(' ')[0]).textContent === n);
      return cell.closest('tr').querySelector('[id^=description-]').textContent;
    }, name);
    assert.ok(own.length > 0, name);
    assert.equal(row.description, own.replace(/\s+/g, ' ').trim(), name);
  }
  assert.notEqual(rows[0].description, rows[1].description);
  await set('BOR_EN', await optionText('BOR_EN', '1'));
  const save = (await accessible()).find((n) => n.role === 'button' && n.name === 'Save');
  const [bytes, changes] = await page.evaluate(() => ['bytes', 'changes'].map((id) => document.getElementById(id).textContent));
  assert.ok(changes.length > 0);
  assert.equal(save.description, `${bytes} ${changes}`.replace(/\s+/g, ' ').trim());
});

// The app's rows come from its own test (tests/gui_rows_test.cpp), written
// by the ctest fixture app_rows; this asks the page for the same.
test('the page and the app show the same rows for every model, and mark the same',
  { skip: engine !== 'chromium' && 'rows and options are the core\'s, the same in every engine; Chromium compares them (opening all 550 lists takes Firefox 144 s)' }, async (t) => {
  const appRowsFile = process.env.KORVEX_APP_ROWS;
  if (!appRowsFile) {
    t.skip('KORVEX_APP_ROWS is not set: the app is not built (ctest sets it with the app_rows fixture)');
    return;
  }
  const app = JSON.parse(fs.readFileSync(appRowsFile, 'utf8'));
  await freshPage();
  const models = await page.$$eval('#model option', (options) => options.map((o) => o.value));
  assert.deepEqual(models, Object.keys(app.models));
  for (const model of models) {
    await pick('#model', model);
    const shown = await page.$$eval('#grid tbody', (bodies) => bodies.map((body) => ({
      title: body.querySelector('tr.group th').textContent,
      rows: [...body.querySelectorAll('tr:not(.group)')].map((tr) => ({
        name: tr.querySelector('th').textContent,
        value: tr.querySelector('.value .text').textContent,
        typeable: 'typeable' in tr.querySelector('.value').dataset,
      })),
    })));
    let i = 0;
    for (const group of shown) {
      for (const row of group.rows) {
        row.options = (await openRowList(i++)).texts;
        await page.keyboard.press('Escape');
      }
    }
    assert.deepEqual(shown, app.models[model], model);
  }
  // The same two edits as the app's: RDP picked, WRP[3] typed in lower case.
  await pick('#model', 'KVX-B20');
  await set('RDP', '0x55: level 1, read protection active');
  await set('WRP[3]', '1: no write protection', { typed: true });
  const marks = await page.$$eval('#grid tbody', (bodies) => ({
    rows: bodies.flatMap((b) => [...b.querySelectorAll('tr:not(.group)')].map((tr) => tr.classList.contains('changed'))),
    groups: bodies.map((b) => b.querySelector('tr.group').classList.contains('changed')),
  }));
  assert.deepEqual(marks, app.marks);
  assert.deepEqual(page.errors, []);
});

// A phone, and a 1280x800 window at 200% and 400% zoom (zoom shrinks the
// CSS pixels the page has): no sideways scroll, no value text cut, the
// description readable, an open list inside the window.
test('the page reflows on a phone and when zoomed',
  { skip: engine === 'webkit' && 'phones and zoom are emulated by puppeteer; a MiniBrowser window is no narrower than its tool bar' }, async () => {
  const screens = [
    { width: 360, height: 640, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    { width: 320, height: 640 },
    { width: 640, height: 400, deviceScaleFactor: 2 },
    { width: 320, height: 200, deviceScaleFactor: 4 },
  ];
  for (const screen of screens) {
    const what = JSON.stringify(screen);
    await freshPage(screen);
    const layout = () => page.evaluate(() => ({
      sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      scrollX: window.scrollX,
      cut: [...document.querySelectorAll('.value .text, tbody th[scope="row"], #bytes')]
        .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
      description: document.getElementById('description').getBoundingClientRect().width,
    }));
    const start = await layout();
    assert.equal(start.sideways, 0, `${what}: the page scrolls sideways`);
    assert.deepEqual(start.cut, [], `${what}: texts cut`);
    assert.ok(start.description >= 150, `${what}: the description box is ${start.description} px wide`);
    const bor = await fieldIndex('BOR_LEV');
    if (screen.hasTouch) await page.tap(`#field-${bor}`);
    else await page.click(`#field-${bor}`);
    await page.waitForSelector('#listbox:not([hidden])');
    const list = await page.$eval('#listbox', (l) => {
      const r = l.getBoundingClientRect();
      return { left: r.left, right: r.right, room: document.documentElement.clientWidth };
    });
    assert.ok(list.left >= 0 && list.right <= list.room, `${what}: the list spans ${list.left}-${list.right} of ${list.room}`);
    const open = await layout();
    assert.equal(open.sideways, 0, `${what}: the open list scrolls the page sideways`);
    await page.keyboard.press('Escape');
    assert.equal((await layout()).scrollX, 0, `${what}: the view stays panned`);
  }
});

// Windows' high contrast: the states show through system colours.
test('forced colours: the active option, the arrows and the selected row stay visible',
  { skip: engine !== 'chromium' && 'forced colours are emulated through the DevTools protocol' }, async () => {
  await freshPage();
  await page.cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'forced-colors', value: 'active' }] });
  assert.equal(await page.evaluate(() => matchMedia('(forced-colors: active)').matches), true);
  const luminance = (rgb) => {
    const [r, g, b] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const cellBackground = await page.$eval('table', (t) => getComputedStyle(t).backgroundColor);
  const arrow = await page.$eval('.value .arrow', (a) => getComputedStyle(a).backgroundColor);
  assert.ok(contrast(arrow, cellBackground) >= 3, `arrow ${arrow} on ${cellBackground}`);
  await page.click(`#field-${await fieldIndex('BOR_LEV')}`);
  await page.waitForSelector('#listbox:not([hidden])');
  const options = await page.$$eval('#listbox li', (items) => items.map((li) => ({
    active: li.getAttribute('aria-selected') === 'true',
    background: getComputedStyle(li).backgroundColor,
    color: getComputedStyle(li).color,
  })));
  const active = options.find((o) => o.active);
  const other = options.find((o) => !o.active);
  assert.notEqual(active.background, other.background, 'the active option looks like the others');
  assert.ok(contrast(active.color, active.background) >= 4.5, `active option ${active.color} on ${active.background}`);
  await page.keyboard.press('Escape');
  const border = await page.$eval('tr.selected td', (td) => getComputedStyle(td).borderTopWidth);
  assert.equal(border, '2px', 'the selected row has no border of its own');
});

// axe-core (pinned in package-lock.json) in every state of the page: no
// violation of any rule it runs by default.
test('axe-core finds no violation at the start, with a list open, while editing, with a message', async () => {
  const axeSource = fs.readFileSync(path.join(root, 'web/node_modules/axe-core/axe.min.js'), 'utf8');
  await freshPage();
  const audit = async (state) => {
    if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
    const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    const found = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    assert.deepEqual(found, [], `${state}`);
  };
  await audit('start');
  await page.click(`#field-${await fieldIndex('BOR_LEV')}`);
  await page.waitForSelector('#listbox:not([hidden])');
  await audit('a list open');
  await page.keyboard.press('Escape');
  await page.click(`#field-${await fieldIndex('WRP[2]')} .text`);
  await page.waitForSelector('#editor:not([hidden])');
  await page.keyboard.type('0');
  await audit('editing a write-protection row (changed)');
  await page.keyboard.press('Enter');
  const wrong = path.join(work, 'axe.json');
  fs.writeFileSync(wrong, '{}');
  await chooseFile(() => withControl(page, 'KeyO'), wrong);
  await page.waitForSelector('dialog#message[open]');
  await audit('a message');
  // Its name is the title, without the sign drawn before it (the
  // accessibility tree is read through the DevTools protocol).
  if (engine === 'chromium') {
    const dialog = await page.accessibility.snapshot({ root: await page.$('dialog#message'), interestingOnly: false });
    assert.equal(dialog.name, 'KorvexOptionBytesConfig');
  }
  await page.keyboard.press('Enter');
});

// The name in the box after Save is the name the browser saved under; a
// name the browser would cancel is refused, and nothing is downloaded.
test('the name shown is the name saved; a name too long for a browser is refused', async () => {
  await freshPage();
  const cases = [
    ['.bin', 'bin', 'kvx-b20.bin'],
    ['a/b', 'bin', 'a_b.bin'],
    ['a:b*c?', 'hex', 'a_b_c_.hex'],
    ['   ', 'hex', 'kvx-b20.hex'],
    [' ..Mixed Case ', 'hex', 'mixed case.hex'],
    // What one engine or another would change, named as every engine keeps it.
    ['50%~off  now', 'bin', '50__off now.bin'],
    ['no\u00a0break\u200bzero\u202egnp', 'hex', 'no break_zero_gnp.hex'],
    ['x'.repeat(240), 'bin', `${'x'.repeat(240)}.bin`],
  ];
  for (const [chosen, type, expected] of cases) {
    fs.rmSync(path.join(downloads, expected), { force: true });
    const file = await save(chosen, type);
    assert.equal(file.name, expected, JSON.stringify(chosen));
    // The name the browser gave the download is the name shown.
    assert.equal(page.downloaded, expected, JSON.stringify(chosen));
  }
  await typeInto('#name', 'y'.repeat(241));
  const none = nextDownload(page);
  await page.click('#save');
  assert.match(await message(), /^The option bytes were not saved\.\n\nThe name 'y{40}\.\.\.' is 245 bytes long; browsers cancel a download whose name is longer than 244 bytes\. Choose a shorter name\.$/);
  none.stop();
  assert.equal(page.downloaded, null);
});

// The placeholder is the name a Save with an empty box downloads under,
// for the type shown; a name ending in the other type's extension follows
// the type (as a file dialog's filter does); any other name stays.
test('the File name box: its placeholder is what an empty box saves under, and a name follows the type', async () => {
  await freshPage();
  await pick('#model', 'KVX-A10');
  for (const type of ['hex', 'bin']) {
    await pick('#type', type);
    const placeholder = await page.$eval('#name', (n) => n.placeholder);
    assert.equal(placeholder, `kvx-a10.${type}`);
    const file = await save('', type);
    assert.equal(file.name, placeholder);
    assert.equal(page.downloaded, placeholder);
  }
  // After the .bin Save, the name box shows kvx-a10.bin.
  const named = async () => page.$eval('#name', (n) => n.value);
  assert.equal(await named(), 'kvx-a10.bin');
  await pick('#type', 'hex');
  await page.waitForFunction(() => document.querySelector('#name').value === 'kvx-a10.hex');
  await typeInto('#name', 'Line3.BIN');
  await pick('#type', 'bin');
  assert.equal(await named(), 'Line3.BIN');
  await pick('#type', 'hex');
  await page.waitForFunction(() => document.querySelector('#name').value === 'Line3.hex');
  await typeInto('#name', 'notes.txt');
  await pick('#type', 'bin');
  assert.equal(await named(), 'notes.txt');
});

// The longest task the page's main thread ran while `action` went on, as
// the browser's long-task entries (50 ms and more) tell it.
async function longestTaskDuring(action) {
  await page.evaluate(() => {
    window.longestTask = 0;
    window.taskWatch = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
    });
    window.taskWatch.observe({ type: 'longtask' });
  });
  await action();
  return page.evaluate(() => {
    for (const e of window.taskWatch.takeRecords()) window.longestTask = Math.max(window.longestTask, e.duration);
    window.taskWatch.disconnect();
    return window.longestTask;
  });
}

// A HEX record (type, 16-bit offset, data bytes) with its checksum.
function hexRecord(type, offset, data) {
  const bytes = [data.length, offset >> 8, offset & 0xFF, type, ...data];
  const sum = (0x100 - (bytes.reduce((a, b) => a + b, 0) & 0xFF)) & 0xFF;
  return `:${[...bytes, sum].map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join('')}\r\n`;
}

test('big files: a 1.5 GiB .bin and a 100 MB HEX never hold the page up for 100 ms',
  { skip: engine !== 'chromium' && 'long tasks are measured by Chromium only' }, async () => {
  await freshPage();
  const bin = path.join(work, 'huge.bin');
  const fd = fs.openSync(bin, 'w');
  fs.ftruncateSync(fd, 1.5 * 2 ** 30);  // sparse: nothing is written
  fs.closeSync(fd);
  let text = '';
  const longestBin = await longestTaskDuring(async () => {
    await chooseFile(() => withControl(page, 'KeyO'), bin);
    text = await message();
  });
  assert.match(text, /^'huge\.bin' was not opened: it does not fit KVX-B20\.\n\nThe file holds 1610612736 bytes; /);
  assert.ok(longestBin < 100, `a task of ${longestBin} ms`);

  // Firmware (32-byte records) up to 100 MB of text, then the option bytes.
  const hex = path.join(work, 'big.hex');
  const out = fs.openSync(hex, 'w');
  const data = Array.from({ length: 32 }, (_, k) => k);
  let lines = [];
  let written = 0;
  let firmware = 0;
  for (let upper = 0x0800; written < 100e6; upper++) {
    lines.push(hexRecord(0x04, 0, [upper >> 8, upper & 0xFF]));
    for (let offset = 0; offset < 0x10000 && written < 100e6; offset += 32) {
      const line = hexRecord(0x00, offset, data);
      lines.push(line);
      written += line.length;
      firmware += 32;
    }
    fs.writeSync(out, lines.join(''));
    lines = [];
  }
  fs.writeSync(out, hexRecord(0x04, 0, [0x1F, 0xFF]) +
    hexRecord(0x00, 0x0E80, [0xAA, 0xBE, 0x55, 0x41, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0]) +
    hexRecord(0x01, 0, []));
  fs.closeSync(out);
  const longestHex = await longestTaskDuring(async () => {
    await chooseFile(() => withControl(page, 'KeyO'), hex);
    text = await message();
  });
  assert.match(text, new RegExp(`^Opened 'big\\.hex' for KVX-B20\\.\\n\\nThe file also holds ${firmware} bytes outside`));
  assert.ok(longestHex < 100, `a task of ${longestHex} ms`);
  assert.equal(await page.$eval('#name', (n) => n.value), 'big.hex');
  fs.rmSync(hex);
  fs.rmSync(bin);
});

// A folder dropped on the page: said so, in the app's words.
test('a dropped folder is refused as a folder', async () => {
  await freshPage();
  await page.evaluate(() => {
    const file = new File([], 'configs');
    const dt = { files: [file], items: [{ webkitGetAsEntry: () => ({ isDirectory: true }) }] };
    const drop = new Event('drop', { bubbles: true, cancelable: true });
    drop.dataTransfer = dt;
    document.body.dispatchEvent(drop);
  });
  assert.equal(await message(), "The file was not opened.\n\ncannot read 'configs': Is a directory");
});

// Loaded once, the page reloads and works with its server gone.
test('offline: a loaded page reloads, shows full-width text and saves without its server', async () => {
  const own = await serve(webDir());
  try {
    await freshPage();
    await page.goto(own.url);
    await page.waitForSelector('html[data-ready="true"]');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
    own.child.kill();
    await new Promise((resolve) => own.child.once('exit', resolve));
    await page.reload();
    await page.waitForSelector('html[data-ready="true"]');
    await page.waitForSelector('html[data-core="ready"]');
    await pick('#model', 'KVX-G10');
    const font = await page.evaluate(() => document.fonts.load('14px "Korvex CJK"', '\uFF1A').then((faces) => faces.length));
    assert.equal(font, 1, 'the full-width font did not load offline');
    const file = await save('offline', 'bin');
    assert.equal(file.name, 'offline.bin');
    assert.equal(file.bytes.length, 16);
  } finally {
    own.child.kill();
  }
});
