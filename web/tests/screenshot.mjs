// Not a test: redraws docs/web-screenshot.png, the README's picture of the
// page (KVX-B30 with BOR_EN changed, its row selected and a list open).
//
//   node web/tests/screenshot.mjs [out.png]    (after scripts/web --build)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serve } from './harness.mjs';
import { webDir } from './load_core.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const out = process.argv[2] || path.join(root, 'docs/web-screenshot.png');

const server = await serve(webDir());
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 1100 });
  await page.goto(server.url);
  await page.waitForSelector('html[data-ready="true"]');
  await page.waitForSelector('html[data-core="ready"]');
  await page.select('#model', 'KVX-B30');
  const names = await page.$$eval('tbody th[scope="row"]', (cells) => cells.map((c) => c.textContent));
  await page.focus(`#field-${names.indexOf('BOR_EN')}`);
  await page.keyboard.press('ArrowDown');  // 1: BOR Enable, drawn bold
  await page.click(`#field-${names.indexOf('BOR_LEV')}`);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  server.child.kill();
}
