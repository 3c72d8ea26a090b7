// The web page's budget, measured in a browser engine against a local
// python3 http.server ($KORVEX_BROWSER: chromium, the default, firefox or
// webkit, as for the browser tests; webkit needs an X display):
//   size      korvex-core.wasm + korvex-core.js, before compression  < 250 KB
//   load      navigation start to interactive (the page's own
//             'korvex-interactive' mark on the browser's performance
//             timeline), every load cold: from a fresh browser context
//             (WebKit, which has one: from an origin of its own)        < 150 ms
//             Then the bench clicks a row's value, which must open its
//             list; it counts the lists opened before the core had
//             started, and prints when it had ('korvex-core').
//   model     one model change: the core builds the grid, the page
//             makes its rows and the browser lays them out              < 5 ms
// Beside the load it prints two floors: the same browser loading a page of
// one line, and a static copy of the loaded page without scripts.
//
//   node bench/web.mjs [--loads N] [--changes N] [--quick]
// Reads build/web/ (scripts/web --build makes it). Prints medians and 95th
// percentiles; exits 1 when a median is over its budget (not with --quick,
// which only keeps the script running in CI).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { engine, launchBrowser, serve } from '../web/tests/harness.mjs';
import { coreFiles } from '../web/node_core.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dir = process.env.KORVEX_WEB_DIR || path.join(root, 'build/web');

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const loads = option('--loads', quick ? 3 : 30);
const changes = option('--changes', quick ? 21 : 420);

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const size = Object.values(coreFiles(dir)).reduce((sum, f) => sum + fs.statSync(f).size, 0);

const server = await serve(dir);
const floors = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-bench-'));
const browser = await launchBrowser(floors);
const browserVersion = browser.version();
const loadTimes = [];
const coreTimes = [];
let beforeCore = 0;
const changeTimes = [];
// What this browser takes for pages that do no work: a page of one line,
// and the page as it stands once loaded, saved without its scripts. The
// page's own cost is what lies above these floors.
const floorTimes = { empty: [], static: [], plain: [] };
const markScript = '<script>document.documentElement.dataset.ready = "true"; performance.mark("korvex-interactive");</script>';
let floorServer;

// A page that has seen nothing of `dir` (no cache, no service worker), at
// its url: {page, url, close}. WebKit's one window serves every load, so
// there each load comes from a server of its own, on another origin.
async function coldPage(dir, shared) {
  if (engine === 'webkit') {
    const own = await serve(dir);
    return { page: await browser.newPage(), url: own.url, close: async () => own.child.kill() };
  }
  const context = await browser.createBrowserContext();
  return { page: await context.newPage(), url: shared.url, close: () => context.close() };
}

// One cold load of the page: interactive, a click that opens a list, the core.
async function loadPage(last) {
  const { page, url, close } = await coldPage(dir, server);
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  loadTimes.push(await page.evaluate(() => performance.getEntriesByName('korvex-interactive')[0].startTime));
  await page.click('#field-0');
  // Whether the core had started is taken when the list is first seen open.
  await page.waitForFunction(() => {
    const open = !document.getElementById('listbox').hidden && document.querySelector('#listbox li') !== null;
    if (open && window.korvexEarly === undefined) window.korvexEarly = document.documentElement.dataset.core !== 'ready';
    return open;
  }, { timeout: 5000 });
  if (await page.evaluate(() => window.korvexEarly)) beforeCore++;
  await page.waitForSelector('html[data-core="ready"]');
  coreTimes.push(await page.evaluate(() => performance.getEntriesByName('korvex-core')[0].startTime));
  if (last) {
    // As a person would: after the page has settled (the browser compiles
    // the core's optimised code in the background first).
    await new Promise((resolve) => setTimeout(resolve, 1000));
    changeTimes.push(...await page.evaluate((count) => {
      const chooser = document.getElementById('model');
      const times = [];
      for (let n = -21; n < count; n++) {
        chooser.selectedIndex = (chooser.selectedIndex + 1) % chooser.options.length;
        const start = performance.now();
        chooser.dispatchEvent(new Event('change'));
        void document.getElementById('grid').getBoundingClientRect().height;  // layout now
        if (n >= 0) times.push(performance.now() - start);
      }
      return times;
    }, changes));
  }
  await close();
}

async function loadFloor(kind) {
  const { page, url, close } = await coldPage(floors, floorServer);
  await page.goto(`${url}${kind}.html`);
  await page.waitForSelector('html[data-ready="true"]');
  floorTimes[kind].push(await page.evaluate(() => performance.getEntriesByName('korvex-interactive')[0].startTime));
  await close();
}

try {
  // The static copy, from a load that is not counted (the browser's first).
  {
    const { page, url, close } = await coldPage(dir, server);
    await page.goto(url);
    await page.waitForSelector('html[data-core="ready"]');
    const html = await page.evaluate(() => document.documentElement.outerHTML);
    fs.writeFileSync(path.join(floors, 'static.html'), '<!doctype html>' + html
      .replace(/<script[^>]*>[\s\S]*?<\/script>/g, '').replace(/ data-ready="true"/, '').replace(/ data-core="ready"/, '')
      .replace('</body>', `${markScript}</body>`));
    fs.writeFileSync(path.join(floors, 'empty.html'), `<!doctype html><title>empty</title><p>empty</p>${markScript}`);
    // A plain page of the page's size: paragraphs of text as many bytes
    // long as index.html (and its style sheet, if it has one apart).
    const pageSize = fs.readdirSync(dir).filter((n) => n === 'index.html' || /^style\.\w+\.css$/.test(n))
      .reduce((sum, n) => sum + fs.statSync(path.join(dir, n)).size, 0);
    const head = '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>plain</title></head><body>';
    const tail = `${markScript}</body></html>`;
    const line = '<p>Option bytes: read protection, brown-out reset, watchdogs, reset pin, boot mode.</p>\n';
    const body = line.repeat(Math.ceil((pageSize - head.length - tail.length) / line.length));
    fs.writeFileSync(path.join(floors, 'plain.html'), head + body.slice(0, Math.max(0, pageSize - head.length - tail.length)) + tail);
    for (const name of fs.readdirSync(dir).filter((n) => /^style\.\w+\.css$/.test(n))) fs.copyFileSync(path.join(dir, name), path.join(floors, name));
    fs.copyFileSync(path.join(dir, 'icon.png'), path.join(floors, 'icon.png'));
    await close();
  }
  floorServer = await serve(floors);
  // Each round loads the page and both floors, so that all three meet the
  // same load on the machine.
  for (let i = 0; i < loads; i++) {
    await loadPage(i === loads - 1);
    await loadFloor('empty');
    await loadFloor('static');
    await loadFloor('plain');
  }
} finally {
  await browser.close();
  server.child.kill();
  floorServer?.child.kill();
  fs.rmSync(floors, { recursive: true, force: true });
}

const rows = [
  ['size (KB)', size / 1000, size / 1000, 250],
  ['load to interactive (ms)', percentile(loadTimes, 50), percentile(loadTimes, 95), 150],
  ['model change (ms)', percentile(changeTimes, 50), percentile(changeTimes, 95), 5],
];
const references = [
  ['  floor: empty page (ms)', percentile(floorTimes.empty, 50), percentile(floorTimes.empty, 95)],
  ['  floor: static copy (ms)', percentile(floorTimes.static, 50), percentile(floorTimes.static, 95)],
  ['  floor: plain, same size (ms)', percentile(floorTimes.plain, 50), percentile(floorTimes.plain, 95)],
  ['  core started (ms)', percentile(coreTimes, 50), percentile(coreTimes, 95)],
];
console.log(`web page budget: ${loads} loads, ${changes} model changes, ${engine} (${await browserVersion})`);
console.log('what                        median      p95   budget');
let over = false;
for (const [what, median, p95, budget] of rows) {
  const verdict = median < budget ? 'ok' : 'OVER';
  over ||= median >= budget;
  console.log(`${what.padEnd(26)}${median.toFixed(2).padStart(8)}${p95.toFixed(2).padStart(9)}${String(budget).padStart(9)}  ${verdict}`);
}
for (const [what, median, p95] of references)
  console.log(`${what.padEnd(26)}${median.toFixed(2).padStart(8)}${p95.toFixed(2).padStart(9)}`);
const ratio = percentile(loadTimes, 50) / percentile(floorTimes.static, 50);
const plainRatio = percentile(loadTimes, 50) / percentile(floorTimes.plain, 50);
console.log(`load / static floor: ${ratio.toFixed(2)} (goal 1.5); load / plain page of the same size: ${plainRatio.toFixed(2)} (goal 1.2); the list opened before the core had started in ${beforeCore} of ${loads} loads`);
process.exit(over && !quick ? 1 : 0);
