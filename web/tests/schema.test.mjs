// The presets' JSON Schemas (korvex-ob schema) checked by a second,
// independent validator, ajv (draft 2020-12): every model's `show --json` is
// valid under its own schema and under the schema of all models; a preset
// with a value of another field, or an unknown field, is not.
//
//   node --test web/tests/schema.test.mjs    ($KORVEX_OB: default build/default/cli/korvex-ob)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import Ajv2020 from 'ajv/dist/2020.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const korvexOb = process.env.KORVEX_OB || path.join(root, 'build/default/cli/korvex-ob');
const ob = (...args) => JSON.parse(execFileSync(korvexOb, args, { encoding: 'utf8' }));

test('every model\'s show --json is valid under its schema and the schema of all; broken presets are not', () => {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  const every = ajv.compile(ob('schema'));
  const models = ob('models', '--json').map((m) => m.name);
  assert.ok(models.length > 0);
  for (const model of models) {
    const own = ajv.compile(ob('schema', model));
    const shown = ob('show', model, '--json');
    assert.ok(own(shown), `${model}: ${JSON.stringify(own.errors)}`);
    assert.ok(every(shown), `${model}: ${JSON.stringify(every.errors)}`);
  }
  const b20 = ob('show', 'KVX-B20', '--json');
  const broken = [
    (p) => { p.fields.find((f) => f.name === 'RDP').value = '1: BOR Enable'; },
    (p) => { p.fields.push({ name: 'WRP[99]', value: '0' }); },
    (p) => { p.bytes = p.bytes.slice(0, -3); },
    (p) => { p.feilds = p.fields; delete p.fields; },
    (p) => { p.fields[0].valeu = p.fields[0].value; },
  ];
  for (const change of broken) {
    const preset = structuredClone(b20);
    change(preset);
    assert.equal(every(preset), false, change.toString());
  }
});

test('every model\'s policy schema compiles in strict mode and takes what check takes', () => {
  const ajv = new Ajv2020({ strict: true, allErrors: true });
  for (const model of ob('models', '--json').map((m) => m.name)) {
    const policy = ajv.compile(ob('schema', model, '--policy'));
    assert.ok(policy({ $schema: `${model}.policy.schema.json`, valid: true }), `${model}: ${JSON.stringify(policy.errors)}`);
    assert.equal(policy({ valid: true, feilds: {} }), false, model);
  }
});
