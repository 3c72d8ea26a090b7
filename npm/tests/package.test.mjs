// The installed package against korvex-ob: run from a project that has
// installed the tarball, importing 'korvex-ob' by its name. Every case of
// the shared table (bytes worked out by hand) is encoded by the package and
// by korvex-ob; the files each writes, what each reads of them, the fields
// shown and the changes must agree, and the table's bytes are the answer
// key. KORVEX_OB names the korvex-ob, KORVEX_FAMILY_CASES the table.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import * as ob from 'korvex-ob';

const korvexOb = process.env.KORVEX_OB;
const { cases } = JSON.parse(fs.readFileSync(process.env.KORVEX_FAMILY_CASES, 'utf8'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-npm-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

const run = (...args) => execFileSync(korvexOb, args, { encoding: 'utf8' });
const settingsOf = (c) => Object.entries({ ...c.set, ...c.typed }).map(([name, value]) => `${name}=${value}`);
const tableBytes = (c) => Uint8Array.from(c.bytes.split(' ').map((b) => parseInt(b, 16)));

for (const c of cases) {
  test(`${c.model} ${settingsOf(c).join(', ')}: as korvex-ob`, () => {
    const settings = settingsOf(c);
    const sets = settings.flatMap((s) => ['--set', s]);
    if (c.korvexOb === 'refuses') {
      assert.throws(() => ob.encode(c.model, settings), (e) => {
        const theirs = spawnSync(korvexOb, ['write', c.model, '-o', path.join(work, 'x.bin'), ...sets], { encoding: 'utf8' });
        return e instanceof ob.KorvexError && e.exitCode === 2 && theirs.status === 2 && theirs.stderr.includes(e.message);
      });
      return;
    }
    const block = ob.encode(c.model, settings);
    assert.deepEqual(block, tableBytes(c));
    for (const format of ['bin', 'hex']) {
      const file = path.join(work, `${c.model}.${format}`);
      run('write', c.model, '-o', file, ...sets);
      const ours = ob.write(c.model, format, settings);
      assert.deepEqual(Buffer.from(ours), fs.readFileSync(file));
      assert.deepEqual(ob.read(c.model, ours, format), { block, findings: [], notes: [] });
    }
    const shown = JSON.parse(run('show', c.model, '--in', path.join(work, `${c.model}.bin`), '--json'));
    delete shown.$schema;
    assert.deepEqual(ob.show(c.model, block), shown);
    const changed = JSON.parse(run('changes', path.join(work, `${c.model}.bin`), '--model', c.model, '--json'));
    assert.deepEqual(ob.changes(c.model, block), { changes: changed.changes, otherBytes: changed.otherBytes });
  });
}

test('findings, policies and schemas are korvex-ob\'s', () => {
  const broken = ob.encode('KVX-B20', { RDP: '0x55' });
  broken[12] ^= 0x01;
  const file = path.join(work, 'broken.bin');
  fs.writeFileSync(file, broken);
  const theirs = JSON.parse(spawnSync(korvexOb, ['read', file, '--model', 'KVX-B20', '--json'], { encoding: 'utf8' }).stdout);
  assert.deepEqual(ob.check('KVX-B20', broken), theirs.problems);
  assert.ok(theirs.problems.length > 0);
  const policy = { valid: true, fields: { RDP: '0x55', 'WRP[0]': ['0', '1'] } };
  fs.writeFileSync(path.join(work, 'policy.json'), JSON.stringify(policy));
  const report = spawnSync(korvexOb, ['check', file, '--model', 'KVX-B20', '--policy', path.join(work, 'policy.json')],
    { encoding: 'utf8' }).stdout.trimEnd().split('\n');
  assert.deepEqual(ob.checkPolicy('KVX-B20', broken, policy), { meets: false, failed: 1, lines: report.slice(0, -1) });
  assert.deepEqual(ob.schema('KVX-B20'), JSON.parse(run('schema', 'KVX-B20')));
  assert.deepEqual(ob.schema('KVX-B20', { policy: true }), JSON.parse(run('schema', 'KVX-B20', '--policy')));
});

test('a production HEX file: its block read, its firmware noted, merged as korvex-ob merges', () => {
  const model = 'KVX-B30';
  const at = (name) => path.join(work, name);
  fs.writeFileSync(at('fw.bin'), Uint8Array.from({ length: 700 }, (_, i) => (i * 7) & 0xff));
  run('convert', at('fw.bin'), at('fw.hex'), '--base', '0x08000000');
  run('merge', at('fw.hex'), model, '-o', at('prod.hex'));
  const production = fs.readFileSync(at('prod.hex'));
  const read = ob.read(model, production, 'hex');
  assert.deepEqual([read.block, read.findings, read.notes.length], [ob.encode(model), [], 1]);
  const block = ob.encode(model, { BOR_EN: '1' });
  run('merge', at('prod.hex'), model, '--replace', '-o', at('theirs.hex'), '--set', 'BOR_EN=1');
  assert.deepEqual(Buffer.from(ob.merge(model, production, block)), fs.readFileSync(at('theirs.hex')));
});

test('ELF firmware: read and merged as korvex-ob reads and merges it', () => {
  const model = 'KVX-B20';
  const elf = path.join(path.dirname(process.env.KORVEX_REFUSAL_CASES), 'elf', 'with-options.elf');
  const theirs = JSON.parse(run('read', elf, '--model', model, '--json'));
  const read = ob.read(model, fs.readFileSync(elf), 'elf');
  const hex = Array.from(read.block, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
  assert.deepEqual([hex, read.findings, read.notes], [theirs.bytes, theirs.problems, theirs.notes]);
  run('merge', elf, model, '--replace', '-o', path.join(work, 'theirs-elf.hex'), '--set', 'BOR_EN=0');
  // merge --replace starts from the firmware's own block.
  const block = ob.encode(model, { BOR_EN: '0' }, { block: read.block });
  assert.deepEqual(Buffer.from(ob.merge(model, fs.readFileSync(elf), block)),
    fs.readFileSync(path.join(work, 'theirs-elf.hex')));
});

test('refusals throw KorvexError with korvex-ob\'s words and exit status', () => {
  for (const [call, words] of [
    [() => ob.encode('KVX-Z9'), "unknown model 'KVX-Z9'"],
    [() => ob.encode('KVX-B20', ['BOR_EN=1', 'BOR_EN=0']), 'twice'],
    [() => ob.show('KVX-B20', new Uint8Array(15)), '16 bytes'],
    [() => ob.encode('KVX-B20', {}, { block: new Uint8Array(16) }), 'findings'],
    [() => ob.read('KVX-B20', Buffer.from(':00000001FE\r\n'), 'hex'), 'checksum'],
    [() => ob.checkPolicy('KVX-B20', ob.encode('KVX-B20'), { fields: { 'WRP[99]': '0' } }), "no field 'WRP[99]'"],
  ]) {
    assert.throws(call, (e) => e instanceof ob.KorvexError && e.exitCode === 2 && e.message.includes(words), words);
  }
});

// The shared table of refusals, through the package's own functions: a
// KorvexError with exit status 2 and the table's words.
const refusals = JSON.parse(fs.readFileSync(process.env.KORVEX_REFUSAL_CASES, 'utf8'));
const tableFiles = fs.mkdtempSync(path.join(work, 'refusals-'));
for (const [name, spec] of Object.entries(refusals.files)) {
  if (typeof spec === 'string') fs.writeFileSync(path.join(tableFiles, name), spec);
  else if (spec.bin) fs.writeFileSync(path.join(tableFiles, name), Uint8Array.from(spec.bin.split(' '), (b) => parseInt(b, 16)));
}
const tableArgument = (key, value) => {
  if (typeof value !== 'string' || !value.startsWith('@')) return value;
  const data = fs.readFileSync(path.join(tableFiles, value.slice(1)));
  return key === 'text' ? data.toString('utf8') : new Uint8Array(data);
};
const scriptCalls = {
  merge: (a) => ob.merge(a.model, a.data, a.bytes),
  encode: (a) => ob.encode(a.model, a.settings ?? {}, { block: a.bytes, acceptFindings: a.acceptFindings }),
  preset: (a) => ob.readPreset(a.model, a.text),
  read: (a) => ob.read(a.model, a.data, a.format),
};
for (const c of refusals.cases.filter((r) => r.script)) {
  test(`refused as the shared table says: ${c.what}`, () => {
    const args = Object.fromEntries(Object.entries(c.script.arguments).map(([k, v]) => [k, tableArgument(k, v)]));
    assert.throws(() => scriptCalls[c.script.function](args), (e) =>
      e instanceof ob.KorvexError && e.exitCode === 2 && e.message.includes(c.script.says));
  });
}

// A library as JavaScript expects: bytes of every byte-like kind, settings
// from a plain object, a Map or pairs; anything else refused as TypeError.
test('bytes of any byte-like kind, settings of any map-like kind, other types refused', () => {
  const block = ob.encode('KVX-B20', { RDP: '0x55' });
  assert.ok(block instanceof Uint8Array);
  const offset = new Uint8Array(block.length + 3);
  offset.set(block, 3);
  for (const given of [block, Buffer.from(block), block.slice().buffer, new DataView(offset.buffer, 3, block.length),
    offset.subarray(3), Array.from(block)]) {
    assert.deepEqual(ob.check('KVX-B20', given), [], given.constructor.name);
    assert.deepEqual(ob.encode('KVX-B20', {}, { block: given }), block, given.constructor.name);
  }
  const wanted = ob.encode('KVX-B20', { RDP: '0x55', BOR_EN: '1' });
  for (const settings of [{ RDP: '0x55', BOR_EN: '1' }, new Map([['RDP', '0x55'], ['BOR_EN', '1']]),
    [['RDP', '0x55'], ['BOR_EN', '1']], ['RDP=0x55', 'BOR_EN=1'], new Set(['RDP=0x55', 'BOR_EN=1'])])
    assert.deepEqual(ob.encode('KVX-B20', settings), wanted, settings.constructor.name);
  class Getters { get RDP() { return '0x55'; } }
  for (const [call, says] of [
    [() => ob.encode('KVX-B20', 'RDP=0x55'), 'settings must be an object, a Map or a list of "NAME=VALUE" texts, not string'],
    [() => ob.encode('KVX-B20', new Getters()), 'not Getters'],
    [() => ob.check('KVX-B20', 16), 'block must be bytes (a Uint8Array, Buffer, ArrayBuffer or DataView), not number'],
    [() => ob.check('KVX-B20', [256, 0]), 'not an array of other values'],
    [() => ob.read('KVX-B20', 'AA BE', 'bin'), 'data must be bytes'],
  ]) assert.throws(call, (e) => e instanceof TypeError && e.message.includes(says), says);
});

// Input larger than the core's heap can hold (2 GiB): a refusal, and the
// core goes on working.
// The core's heap is 2 GiB at most: an input larger than that is read a
// slice at a time, never copied in whole, and the core keeps working.
test("an input larger than the core's memory is read in slices", () => {
  const huge = new Uint8Array(2100 * 2 ** 20);
  const { findings } = ob.read('KVX-B20', huge, 'bin');
  assert.equal(findings[0], 'the file holds 2202009600 bytes; KVX-B20 option bytes are 16 bytes long');
  assert.equal(ob.models().length, 21);
});

// A fault inside the core (here a trap in the middle of a merge, as the
// core copies in the file) ends that call alone: it is a KorvexError, the
// core's stack is as it was, and every later call answers as before.
test('a fault inside the core ends that call alone', async () => {
  const installed = new URL('./node_modules/korvex-ob/', import.meta.url);
  const { default: createCore } = await import(new URL('korvex-ob-core.mjs', installed).href);
  const { makeFace, KorvexError } = await import(new URL('face.js', installed).href);
  const core = await createCore();
  const face = makeFace(core);
  const model = 'KVX-B30';
  fs.writeFileSync(path.join(work, 'fault-fw.bin'), Uint8Array.from({ length: 3000 }, (_, i) => (i * 13) & 0xff));
  run('convert', path.join(work, 'fault-fw.bin'), path.join(work, 'fault-fw.hex'), '--base', '0x08000000');
  run('merge', path.join(work, 'fault-fw.hex'), model, '-o', path.join(work, 'fault-prod.hex'));
  const production = fs.readFileSync(path.join(work, 'fault-prod.hex'));
  const block = face.encode(model, { BOR_EN: '1' });
  const merged = face.merge(model, production, block);
  const stack = core.stackSave();
  for (const fault of [new WebAssembly.RuntimeError('unreachable'), new RangeError('Maximum call stack size exceeded')]) {
    const fill = core.kvxFill;
    core.kvxFill = () => {
      core.kvxFill = fill;
      throw fault;
    };
    assert.throws(() => face.merge(model, production, block), (e) =>
      e instanceof KorvexError && e.exitCode === 2 && e.message.includes(fault.message));
    assert.equal(core.stackSave(), stack);
  }
  for (let i = 0; i < 1000; i++) assert.deepEqual(face.merge(model, production, block), merged);
  assert.deepEqual(face.read(model, merged, 'hex').block, block);
  // Anything else thrown is not the core's, and is passed on as it is.
  core.kvxFill = () => {
    throw new TypeError('not the core');
  };
  assert.throws(() => face.merge(model, production, block), TypeError);
  assert.equal(core.stackSave(), stack);
});
