// The npm package in a browser, as a page's script imports it: the
// package's folder served over HTTP, the module imported in the engine of
// $KORVEX_BROWSER (Chromium or Firefox); every case of the shared table
// must encode to its bytes there, and write the HEX file korvex-ob writes.
//
//   KORVEX_OB=... node --test web/tests/npm_browser.test.mjs   (after scripts/web --build)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { engine, launchBrowser, serve } from './harness.mjs';
import { familyCases } from './load_core.mjs';

const npmDir = process.env.KORVEX_NPM_DIR || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/npm');

test(`the package in ${engine}: the shared table's bytes and korvex-ob's HEX files`, { skip: engine === 'webkit' && 'MiniBrowser runs the page tests only' }, async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-npm-browser-'));
  const server = await serve(npmDir);
  const browser = await launchBrowser(work);
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    const cases = familyCases().filter((c) => c.korvexOb !== 'refuses');
    const settingsOf = (c) => Object.entries({ ...c.set, ...c.typed }).map(([name, value]) => `${name}=${value}`);
    const answers = await page.evaluate(async (url, jobs) => {
      const ob = await import(url);
      return jobs.map(({ model, settings }) => ({
        block: Array.from(ob.encode(model, settings)),
        hex: new TextDecoder().decode(ob.write(model, 'hex', settings)),
      }));
    }, `${server.url}index.js`, cases.map((c) => ({ model: c.model, settings: settingsOf(c) })));
    cases.forEach((c, i) => {
      assert.deepEqual(answers[i].block, c.bytes, `${c.model} ${settingsOf(c)}`);
      const file = path.join(work, `${i}.hex`);
      execFileSync(process.env.KORVEX_OB, ['write', c.model, '-o', file, ...settingsOf(c).flatMap((s) => ['--set', s])]);
      assert.equal(answers[i].hex, fs.readFileSync(file, 'latin1'), `${c.model}: the HEX file`);
    });
  } finally {
    await browser.close();
    server.child.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
