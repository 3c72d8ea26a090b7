// The page in Chromium (headless), driven by real clicks and key presses:
// the files it saves are compared byte for byte with korvex-ob's, a file
// made by korvex-ob opens showing what `korvex-ob show --in` shows, a file of
// the wrong family is refused with the desktop app's message, and changed
// rows are drawn bold.
//
//   node --test web/tests/browser.test.mjs    (after scripts/web --build)
// $CHROMIUM names the browser (default /usr/bin/chromium), $KORVEX_OB the
// command line (default build/default/cli/korvex-ob).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { allowDownloads, launchChromium, nextDownload, serve } from './harness.mjs';
import { builtVersion, webDir } from './load_core.mjs';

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
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.child.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

async function freshPage() {
  page?.isClosed() === false && await page.close();
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 1000 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await allowDownloads(page, downloads);
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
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
// walked to `text` with the arrow keys.
async function pick(selector, text) {
  const { index, current } = await page.$eval(selector, (s, t) =>
    ({ index: [...s.options].findIndex((o) => o.value === t), current: s.selectedIndex }), text);
  assert.ok(index >= 0, `${selector} offers no '${text}'`);
  await page.click(selector);
  await walk(index - current);
  assert.equal(await page.$eval(selector, (s) => s.value), text);
}

async function walk(steps) {
  const key = steps > 0 ? 'ArrowDown' : 'ArrowUp';
  for (let i = 0; i < Math.abs(steps); i++) await page.keyboard.press(key);
  await page.keyboard.press('Enter');
}

async function typeInto(selector, text) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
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
// round trip to the page after asking makes sure of that.
async function chooseFile(action, file) {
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

test('each family: values set by clicks and typing save the bytes korvex-ob writes', async () => {
  await freshPage();
  const cases = [
    { model: 'KVX-B20', set: { BOR_EN: '1', BOR_LEV: '000' }, typed: { 'WRP[2]': '0: Write Protection' } },
    { model: 'KVX-A30', set: { IWDG_STOP: '0: freze', SDK_STRT: '0x00000000' }, typed: {} },
    { model: 'KVX-B30', set: { BOR_LEV: '011 :', SDK_END: '0x00007FFF', 'WRP[9]': '0' }, typed: {} },
    { model: 'KVX-B41', set: { RDP: '0x55' }, typed: { 'WRP[11]': '0: Write Protection' } },
    { model: 'KVX-D10', set: { NRST_SWD_MODE: '11' }, typed: { 'WRP[3]': '0: Write Protection' } },
    { model: 'KVX-G10', set: { SWD_MODE: '11：', nBOOT1_BOOT0: '11' }, typed: {} },
  ];
  for (const c of cases) {
    await pick('#model', c.model);
    const args = [];
    for (const [name, start] of Object.entries(c.set)) {
      const text = await optionText(name, start);
      await set(name, text);
      args.push('--set', `${name}=${text}`);
    }
    for (const [name, text] of Object.entries(c.typed)) {
      await set(name, text, { typed: true });
      args.push('--set', `${name}=${text}`);
    }
    for (const type of ['bin', 'hex']) {
      const file = await save(`${c.model}-Web`, type);
      assert.equal(file.name, `${c.model.toLowerCase()}-web.${type}`);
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
    assert.equal(await page.$eval('#name', (n) => n.value), name);
  }
});

test('Enter in the File name box saves nothing; Save saves once', async () => {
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
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyO');
    await page.keyboard.up('Control');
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
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyS');
  await page.keyboard.up('Control');
  assert.equal(await done, 'completed');
  assert.ok(fs.existsSync(path.join(downloads, 'kvx-b20.bin')));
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
      await page.keyboard.down('Control');
      await page.keyboard.press('KeyO');
      await page.keyboard.up('Control');
    }, file);
    await page.waitForFunction((n) => document.title.endsWith(` - ${n}`), {}, path.basename(file));
    if (notice) assert.match(await message(), /firmware/);
    assert.equal(await page.evaluate(() => document.activeElement.id), `field-${row}`, path.basename(file));
  }
});

test('a screen reader hears which rows and groups changed, and the page has a heading', async () => {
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
});
