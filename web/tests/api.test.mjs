// The core's JSON API as the page calls it, under Node: the same settings and
// hand-computed bytes as korvex-ob's family table, Save's naming, and Open's
// answers and refusals with the desktop app's texts.
//
//   node --test web/tests/api.test.mjs        (after scripts/web --build)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { joinModules } from '../join_modules.mjs';
import { builtVersion, familyCases, loadCore, webDir } from './load_core.mjs';

const core = await loadCore(webDir());
const catalogue = core.models();
const rowOf = (name) => catalogue.models.findIndex((m) => m.name === name);

// The grid's value texts with some fields set. A setting names the option
// by the start of its text, as people read it off the list ('011' for
// '011 : rise threshold ...'); a `typed` setting is the text as typed.
function settings(grid, set = {}, typed = {}) {
  const fields = grid.groups.flatMap((g) => g.fields);
  for (const name of [...Object.keys(set), ...Object.keys(typed)])
    assert.ok(fields.some((f) => f.name === name), `${grid.model} has no field ${name}`);
  return fields.map((f) => {
    if (f.name in typed) return typed[f.name];
    if (!(f.name in set)) return f.value;
    const picks = f.options.filter((o) => o.startsWith(set[f.name]));
    assert.equal(picks.length, 1, `${f.name}: '${set[f.name]}' names ${picks.length} options`);
    return picks[0];
  });
}

const hex = (text) => Array.from(Buffer.from(text, 'latin1'));

test('models: the 21 models in catalogue order, KVX-B20 first chosen', () => {
  assert.equal(catalogue.caption, `KorvexOptionBytesConfig V${builtVersion()}`);
  assert.equal(catalogue.models.length, 21);
  assert.deepEqual(catalogue.models[0], { name: 'KVX-A10', family: '0x440' });
  assert.deepEqual(catalogue.models[20], { name: 'KVX-G10', family: '0x068' });
  assert.equal(catalogue.models[catalogue.defaultRow].name, 'KVX-B20');
  assert.deepEqual(catalogue.saveTypes, [{ label: 'Bin File(*.bin)', value: 'bin' }, { label: 'Hex File(*.hex)', value: 'hex' }]);
});

test('encode and save: every family, bytes as worked out by hand (tests/data/family_cases.json)', () => {
  const cases = familyCases();
  for (const c of cases) {
    const row = rowOf(c.model);
    const grid = core.build(row);
    const values = settings(grid, c.set, c.typed);
    const encoded = core.encode(row, grid.bytes, values);
    assert.deepEqual(encoded.bytes, c.bytes, `${c.model} ${JSON.stringify(c.set)}`);
    const bin = core.save(row, grid.bytes, values, 'bin', c.model);
    assert.deepEqual(bin.data, c.bytes);
    assert.equal(bin.name, `${c.model.toLowerCase()}.bin`);
  }
});

test('encode: the bold marks against the texts the grid was built with', () => {
  const grid = core.build(rowOf('KVX-B20'));
  const initial = settings(grid);
  const names = grid.groups.flatMap((g) => g.fields.map((f) => f.name));
  // WRP[3] typed in lower case: its row and the third group; RDP back as it was.
  const typed = settings(grid, {}, { 'WRP[3]': '1: no write protection' });
  const { marks } = core.encode(grid.row, grid.bytes, typed, initial);
  assert.deepEqual(names.filter((_, i) => marks.rows[i]), ['WRP[3]']);
  assert.deepEqual(marks.groups, [false, false, true]);
  assert.deepEqual(core.encode(grid.row, grid.bytes, initial, initial).marks.groups, [false, false, false]);
  assert.equal(core.encode(grid.row, grid.bytes, initial).marks, undefined);
});

test('save: the HEX file and the names Save gives', () => {
  const row = rowOf('KVX-B20');
  const grid = core.build(row);
  const values = settings(grid);
  const file = core.save(row, grid.bytes, values, 'hex', 'OPT');
  assert.equal(file.name, 'opt.hex');
  assert.deepEqual(file.data, hex(':020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n'));
  const names = [
    ['OPT.BIN', 'bin', 'opt.bin'], ['cfg.binary', 'bin', 'cfgary.bin'],
    ['opt.hex', 'bin', 'opt.hex.bin'], ['opt.bin', 'hex', 'opt.bin.hex'], ['', 'hex', 'kvx-b20.hex'],
  ];
  for (const [chosen, type, saved] of names) assert.equal(core.save(row, grid.bytes, values, type, chosen).name, saved);
  assert.equal(core.encode(row, grid.bytes, values).lines, '0x1FFF0E80: AA BE 55 41 FF 00 00 FF FF FF FF FF FF FF 00 00');
  const b30 = core.build(rowOf('KVX-B30'));
  assert.equal(b30.lines.split('\n')[1].slice(0, 12), '0x1FFF3110: ');
});

test('save under a production file\'s name: the question first, then the option bytes apart or the file whole', () => {
  const row = rowOf('KVX-B20');
  const grid = core.build(row);
  const values = settings(grid);
  const production = { name: 'line3.hex', firmware: 4 };
  // Asked only for a HEX download under that file's own name.
  const asked = core.save(row, grid.bytes, values, 'hex', 'LINE3.hex', { production });
  assert.deepEqual(asked, core.save(row, grid.bytes, values, 'hex', 'line3.hex', { production }));
  assert.equal(asked.question.text.split('\n')[0], "'line3.hex' holds 4 bytes of firmware beside the option bytes.");
  assert.deepEqual([asked.question.keep, asked.question.only, asked.question.cancel],
    ['Keep the firmware', 'Option bytes only', 'Cancel']);
  for (const [type, name] of [['bin', 'line3.hex'], ['hex', 'other.hex']]) {
    assert.equal(core.save(row, grid.bytes, values, type, name, { production }).question, undefined, `${type} ${name}`);
  }
  const apart = core.save(row, grid.bytes, values, 'hex', 'line3.hex', { production, how: 'optionBytesOnly' });
  assert.equal(apart.name, 'line3-option-bytes.hex');
  assert.deepEqual(apart.data, core.save(row, grid.bytes, values, 'hex', 'x').data);
  assert.equal(apart.document.name, 'line3-option-bytes.hex');
});

test('open: which model a file opens as, and the texts of a refusal', () => {
  const b20 = rowOf('KVX-B20');
  const b30Hex = ':020000041FFFDC\r\n:20310000AAD85527FFFFFFFF1F00E0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0000FFFFFFFFC9\r\n:00000001FF\r\n';
  const cases = [
    // A 32-byte .bin fits one family: the chooser follows it.
    { name: 'b30.bin', data: new Uint8Array(32).fill(0xFF), row: b20, model: 'KVX-B30' },
    { name: 'b30.hex', data: hex(b30Hex), row: b20, followFile: false,
      error: "'b30.hex' was not opened: it does not fit KVX-B20.\n\n" +
        'The file holds 32 bytes at 0x1FFF3100-0x1FFF311F; KVX-B20 option bytes are 16 bytes at ' +
        '0x1FFF0E80-0x1FFF0E8F.\n\n' +
        'It fits KVX-B30, KVX-B31, KVX-B32, KVX-E20: choose the model, then open the file again.' },
    { name: 'odd.bin', data: new Uint8Array(24), row: b20,
      error: "'odd.bin' was not opened: it does not fit KVX-B20.\n\n" +
        'The file holds 24 bytes; KVX-B20 option bytes are 16 bytes long.\n\n' +
        "It fits no model's option bytes." },
    { name: 'conf.json', data: hex('{}'), row: b20,
      error: "The file was not opened.\n\ncannot tell the format of 'conf.json': name it .bin or .hex" },
    { name: 'fw.elf', data: hex('\x7FELF'), row: b20,
      error: "The file was not opened.\n\n'fw.elf' is ELF firmware; only .bin and .hex files open here. korvex-ob " +
        'reads ELF firmware, and korvex-ob merge makes a production HEX of it that opens here' },
    { name: 'bad.hex', data: hex(':020000041FFFDD\r\n:00000001FF\r\n'), row: b20,
      error: 'The file was not opened.\n\nbad.hex:1: checksum mismatch (expected DC, found DD)' },
    { name: 'empty.hex', data: new Uint8Array(0), row: b20,
      error: 'The file was not opened.\n\nempty.hex: the file is empty; an Intel HEX file holds records, and at ' +
        'least its end-of-file record (:00000001FF)' },
  ];
  for (const c of cases) {
    const opened = core.open(c.name, c.data, c.row, c.followFile ?? true);
    if (c.error) {
      assert.equal(opened.error, c.error, c.name);
    } else {
      assert.equal(opened.error, undefined, c.name);
      assert.equal(opened.model, c.model);
      assert.equal(opened.document.type, c.name.endsWith('.hex') ? 'hex' : 'bin');
    }
  }
});

test('open: problems and firmware in one notice, as korvex-ob read reports them', () => {
  const bad = [0xCC, 0xBE, 0x55, 0x40, 0x1F, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00];
  const opened = core.open('bad.bin', new Uint8Array(bad), rowOf('KVX-B20'));
  assert.deepEqual(opened.bytes, bad);
  assert.deepEqual(opened.problems, [
    'byte 2 is 0x55; it must be 0x33, the complement of byte 0',
    'byte 3 is 0x40; it must be 0x41, the complement of byte 1',
    'byte 6 is 0x00; it must be 0xE0, the complement of byte 4',
    'RDP byte is 0xCC: read protection level 2, which disables debugging for good',
    'byte 4 is 0x1F; its bits 0xE0 belong to no field and should be as in the defaults (0xFF)',
  ]);
  assert.equal(opened.notice.warning, true);
  assert.match(opened.notice.text, /^Opened 'bad\.bin' for KVX-B20\.\n\nThe option bytes have problems:\n- Byte 2 is 0x55/);
  // Save writes level 1, the bits of no field kept, complements anew.
  const values = settings(opened);
  assert.equal(core.encode(opened.row, opened.bytes, values).lines,
    '0x1FFF0E80: 55 BE AA 41 1F 00 E0 FF FF FF FF FF FF FF 00 00');

  const production = hex(':0400000001020304F2\r\n:020000041FFFDC\r\n' +
    ':100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n');
  const withFirmware = core.open('production.hex', production, rowOf('KVX-B20'));
  assert.deepEqual(withFirmware.notice, {
    text: "Opened 'production.hex' for KVX-B20.\n\nThe file also holds 4 bytes outside the option-byte block " +
      'at 0x1FFF0E80-0x1FFF0E8F (firmware); it is not shown. Save into this file keeps it unless you choose ' +
      'otherwise; Save to another file writes the option bytes alone.',
    warning: false,
  });
  assert.deepEqual(withFirmware.problems, []);
  assert.equal(withFirmware.firmware, 4);
  assert.equal(core.open('plain.hex', hex(':020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n' +
    ':00000001FF\r\n'), rowOf('KVX-B20')).firmware, 0);
});

test('requests the page gets wrong are faults, thrown; refusals for the person are errors', () => {
  const grid = core.build(rowOf('KVX-B20'));
  const faults = [
    [() => core.build(21), 'kvx_build: there is no model at row 21'],
    [() => core.build(-1), 'kvx_build: the request lacks a valid "row"'],
    [() => core.build(9, [1, 2]), 'kvx_build: "bytes" must hold 16 bytes'],
    [() => core.build(9, new Array(16).fill(256)), 'kvx_build: "bytes" must hold numbers from 0 to 255'],
    [() => core.encode(9, grid.bytes, ['x']), 'kvx_encode: "values" must hold 25 texts'],
    [() => core.save(9, grid.bytes, settings(grid), 'srec', 'a'), 'kvx_save: "type" must be "bin" or "hex"'],
    [() => core.dropped('a.hex'), 'kvx_dropped: the request lacks a valid "names"'],
  ];
  for (const [ask, message] of faults)
    assert.throws(ask, (e) => e.name === 'CoreFault' && e.message === message, message);
  const refusals = [
    [core.unreadable('big.bin', 'NotReadableError'), 'The file was not opened.\n\nbig.bin: NotReadableError'],
    [core.dropped(['a.hex', 'b.bin']), 'Nothing was opened: drop one file at a time. These 2 were dropped:\na.hex\nb.bin'],
  ];
  for (const [answer, error] of refusals) assert.deepEqual(answer, { error });
  assert.deepEqual(core.dropped(['a.hex']), {});
});

test('open in pieces: a HEX file fed in slices of any size, a .bin judged by its size alone', () => {
  const row = rowOf('KVX-B20');
  const text = hex(':020000041FFFDC\r\n:100E8000AABE5541FF0000FFFFFFFFFFFFFF00006C\r\n:00000001FF\r\n');
  const whole = core.open('a.hex', text, row);
  for (const size of [1, 7, 16, 45]) {
    assert.deepEqual(core.openBegin('a.hex'), { format: 'hex', read: null });
    for (let at = 0; at < text.length; at += size) assert.deepEqual(core.openFeed(Uint8Array.from(text.slice(at, at + size))), {});
    assert.deepEqual(core.openEnd(row, true, text.length), whole, `slices of ${size}`);
  }
  // A fault in a later slice ends the Open with the reader's message.
  core.openBegin('bad.hex');
  core.openFeed(Uint8Array.from(hex(':020000041FFFDC\r\n')));
  assert.deepEqual(core.openFeed(Uint8Array.from(hex(':100E8000AABE5541FF0000FFFFFFFFFFFFFF00006D\r\n'))),
    { error: 'The file was not opened.\n\nbad.hex:2: checksum mismatch (expected 6C, found 6D)' });
  assert.throws(() => core.openEnd(row, true, 0), (e) => e.name === 'CoreFault');
  // Only the first bytes of a .bin are read; its size decides.
  const begun = core.openBegin('big.bin');
  assert.equal(begun.format, 'bin');
  assert.ok(begun.read > 0 && begun.read <= 1024, `read ${begun.read}`);
  core.openFeed(new Uint8Array(begun.read).fill(0xFF));
  assert.equal(core.openEnd(row, true, 3 * 2 ** 30).error,
    "'big.bin' was not opened: it does not fit KVX-B20.\n\nThe file holds 3221225472 bytes; " +
    "KVX-B20 option bytes are 16 bytes long.\n\nIt fits no model's option bytes.");
  assert.deepEqual(core.openBegin('notes.txt'),
    { error: "The file was not opened.\n\ncannot tell the format of 'notes.txt': name it .bin or .hex" });
  assert.deepEqual(core.unreadable('configs', '', true), { error: "The file was not opened.\n\ncannot read 'configs': Is a directory" });
});

test('save: the name as a browser keeps it, and a name too long for a browser refused', () => {
  const row = rowOf('KVX-B20');
  const grid = core.build(row);
  const values = settings(grid);
  const names = [['a/b', 'bin', 'a_b.bin'], ['.bin', 'bin', 'kvx-b20.bin'], ['  ', 'hex', 'kvx-b20.hex'], ['Opt:1', 'hex', 'opt_1.hex']];
  for (const [chosen, type, name] of names) assert.equal(core.save(row, grid.bytes, values, type, chosen).name, name, chosen);
  assert.match(core.save(row, grid.bytes, values, 'bin', 'n'.repeat(300)).error,
    /^The option bytes were not saved\.\n\nThe name 'n{40}\.\.\.' is 304 bytes long; /);
});

// The page's build joins its modules into one script; what the join cannot
// join faithfully is refused with the file and line, never joined wrong.
test('join: the page\'s modules joined, and modules it cannot join refused', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-join-'));
  const write = (files) => {
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
    return Object.keys(files);
  };
  try {
    const good = write({
      'a.js': "export const one = 1;\nexport function two() { return 2; }\n",
      'b.js': "import { one, two } from './a.js';\nexport function sum() { return one + two(); }\n",
    });
    const joined = joinModules(dir, good);
    assert.doesNotMatch(joined, /^(import|export) /m);
    assert.equal(new Function(`return ${joined.replace('})();', 'return sum; })()')}`)()(), 3);
    const cases = [
      [{ 'a.js': 'export const one = 1;\n', 'b.js': "import {\n  one,\n} from './a.js';\n" }, /^b\.js:1: .*on one line/],
      [{ 'a.js': 'export const one = 1;\n', 'b.js': "import { one } from './c.js';\n" }, /^b\.js:1: c\.js is not a module named before b\.js/],
      [{ 'b.js': "import { one } from './a.js';\n", 'a.js': 'export const one = 1;\n' }, /^b\.js:1: a\.js is not a module named before/],
      [{ 'a.js': 'export const one = 1;\n', 'b.js': "import { uno } from './a.js';\n" }, /^b\.js:1: a\.js exports no 'uno'/],
      [{ 'a.js': 'const one = 1;\nexport { one };\n' }, /^a\.js:2: .*export a function, class, const or let by name/],
      [{ 'a.js': 'export default 1;\n' }, /^a\.js:1: /],
      [{ 'a.js': 'function helper() {}\n', 'b.js': 'function helper() {}\n' }, /^b\.js:1: 'helper' is declared by a\.js too/],
    ];
    for (const [files, message] of cases) {
      for (const name of fs.readdirSync(dir)) fs.rmSync(path.join(dir, name));
      assert.throws(() => joinModules(dir, write(files)), { message }, JSON.stringify(files));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The shared table of refusals (tests/data/refusal_cases.json), through the
// page's core: the app's words for what the page refuses; and its Save
// refuses the same text.
test('refuses what the shared table refuses', () => {
  const table = JSON.parse(fs.readFileSync(new URL('../../tests/data/refusal_cases.json', import.meta.url), 'utf8'));
  const cases = table.cases.filter((c) => c.page);
  assert.ok(cases.length > 0);
  for (const { what, page } of cases) {
    assert.equal(page.call, 'typed', what);
    const row = rowOf(page.model);
    const grid = core.build(row);
    const fields = grid.groups.flatMap((g) => g.fields);
    const field = fields.findIndex((f) => f.name === page.field);
    const answer = core.typed(row, field, page.text);
    assert.ok(answer.error && answer.error.includes(page.says), `${what}: ${JSON.stringify(answer)}`);
    const saved = core.save(row, grid.bytes, settings(grid, {}, { [page.field]: page.text }), 'bin', 'x');
    assert.equal(saved.error, answer.error, what);
    assert.equal(core.typed(row, field, fields[field].value).error, undefined, `${what}: the shown text is taken`);
  }
});
