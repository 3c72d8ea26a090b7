// Where the page's start goes: per cold load (a fresh browser context each),
// when each file came in and when the page's marks were set, as Chromium's
// performance timeline has them; medians over the loads.
//
//   node bench/web-trace.mjs [--loads N]      (after scripts/web --build)
//
// Reads build/web/ (or $KORVEX_WEB_DIR). A report, not a test.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serve } from '../web/tests/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dir = process.env.KORVEX_WEB_DIR || path.join(root, 'build/web');
const at = process.argv.indexOf('--loads');
const loads = at > 0 ? Number(process.argv[at + 1]) : 20;

const server = await serve(dir);
const browser = await launchChromium();
const seen = new Map();  // what -> [ms, ...]
const note = (what, ms) => seen.set(what, [...(seen.get(what) || []), ms]);
try {
  for (let i = 0; i < loads; i++) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector('html[data-core="ready"]');
    const entries = await page.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      return [
        ['page received', n.responseEnd],
        ...performance.getEntriesByType('resource').flatMap((e) => [
          [`${e.name.split('/').pop()} asked`, e.startTime], [`${e.name.split('/').pop()} received`, e.responseEnd]]),
        ['parsed (DOMContentLoaded)', n.domContentLoadedEventStart],
        ...performance.getEntriesByType('mark').map((m) => [`mark ${m.name}`, m.startTime]),
      ];
    });
    for (const [what, ms] of entries) note(what, ms);
    await context.close();
  }
} finally {
  await browser.close();
  server.child.kill();
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`page start, ${loads} cold loads, median ms from navigation start`);
for (const [what, values] of [...seen].sort((a, b) => median(a[1]) - median(b[1])))
  console.log(`${median(values).toFixed(1).padStart(8)}  ${what}${values.length < loads ? ` (${values.length} loads)` : ''}`);
