// A new build of the page reaches a returning person whole, in each engine
// ($KORVEX_BROWSER, as in harness.mjs): build A is served and loaded (its
// service worker keeps it), then the server holds build B instead, and its
// files are as fresh as a browser's HTTP cache can take them to be
// (`Cache-Control: max-age=600`, or no such header and files 48 hours old,
// which browsers take as fresh for hours). At every load the page's build and
// its core's build must agree, and the next load after B is served must run
// B; with the server gone, the page kept must still be B.
//
// Build B is made from A's staging folder by web/make_page.mjs, as the build
// makes A, with one line more in its style sheet: a new build whose core is
// the same code, which only the build's id tells apart.
//
//   node --test web/tests/update.test.mjs          (after scripts/web --build)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { frontPage, launchBrowser } from './harness.mjs';
import { webDir } from './load_core.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const stage = process.env.KORVEX_WEB_STAGE || path.join(root, 'build/web-core/web/stage');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-update-'));

const contentTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css',
  '.webmanifest': 'application/manifest+json', '.woff2': 'font/woff2', '.png': 'image/png', '.svg': 'image/svg+xml',
};

// The build's id, as the page names it.
const buildOf = (dir) => /data-build="([0-9a-f]{16})"/.exec(fs.readFileSync(path.join(dir, 'index.html'), 'utf8'))[1];

// Build B: A's staging folder with one more line of style, made into a page.
function buildB() {
  const stageB = path.join(work, 'stage-b');
  fs.cpSync(stage, stageB, { recursive: true });
  fs.appendFileSync(path.join(stageB, 'style.css'), '\n/* a later build */\n');
  const modules = /^set\(modules ([^)]+)\)$/m.exec(fs.readFileSync(path.join(root, 'web/CMakeLists.txt'), 'utf8'));
  assert.ok(modules, 'web/CMakeLists.txt names the page\'s modules (set(modules ...))');
  const out = path.join(work, 'b');
  execFileSync(process.execPath, [path.join(root, 'web/make_page.mjs'), stageB, out, modules[1].trim().split(/\s+/).join(',')],
    { stdio: 'pipe' });
  return out;
}

// A static server of one folder at a time (`site.dir`), every file sent
// with `headers`.
function serveSite(site, headers) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/\/$/, '/index.html');
    const file = path.join(site.dir, path.normalize(name));
    if (!file.startsWith(site.dir) || !fs.statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[path.extname(file)] || 'application/octet-stream', ...headers });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((closed) => {
      server.closeAllConnections();
      server.close(closed);
    }),
  })));
}

let browser;
let dirA;
let dirB;
before(async () => {
  dirA = webDir();
  dirB = buildB();
  browser = await launchBrowser(work);
});
after(async () => {
  await browser?.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The builds the page shows once it has started: its own and its core's.
async function started(page) {
  await page.waitForSelector('html[data-ready="true"]');
  await page.waitForSelector('html[data-core="ready"]');
  return page.evaluate(() => ({
    page: document.documentElement.dataset.build,
    core: document.documentElement.dataset.coreBuild,
  }));
}
const whole = (build) => ({ page: build, core: build });

const longAgo = new Date(Date.now() - 48 * 3600 * 1000).toUTCString();
const freshness = [
  ['max-age=600', { 'cache-control': 'max-age=600', 'last-modified': new Date().toUTCString() }],
  ['files 48 hours old', { 'last-modified': longAgo }],
];

for (const [kind, headers] of freshness) {
  test(`a new build served (${kind}) runs whole at the next load, and is what is kept`, async () => {
    const [a, b] = [buildOf(dirA), buildOf(dirB)];
    assert.notEqual(a, b);
    const site = { dir: dirA };
    const server = await serveSite(site, headers);
    let closed = false;
    try {
      const page = await frontPage(browser);
      await page.goto(server.url);
      assert.deepEqual(await started(page), whole(a), 'the first load');
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
      await page.reload();
      assert.deepEqual(await started(page), whole(a), 'a load of A kept by its worker');

      site.dir = dirB;
      await page.reload();
      assert.deepEqual(await started(page), whole(b), 'the first load after B is served');
      // B's worker takes over and keeps B's files alone.
      await page.waitForFunction((name) => caches.keys().then((keys) => keys.join() === name), { timeout: 20000 },
        `korvex-${b}`);
      await page.reload();
      assert.deepEqual(await started(page), whole(b), 'the next load');

      await server.close();
      closed = true;
      await page.reload();
      assert.deepEqual(await started(page), whole(b), 'a load with the server gone');
      await page.close();
    } finally {
      if (!closed) await server.close();
    }
  });
}

// Sites no build makes, but a server that mixes two copies or lost a file
// could: the page refuses to start and says why.
const brokenSites = [
  {
    what: 'a page whose core is of another build refuses to run it, and says so',
    // A's page served with B's core under A's names.
    make: (site, a, b) => {
      for (const ext of ['js', 'wasm']) fs.copyFileSync(path.join(dirB, `korvex-core.${b}.${ext}`), path.join(site, `korvex-core.${a}.${ext}`));
    },
    says: (a, b) => `The page could not start: its core is of another build (${b}; the page is ${a})`,
  },
  {
    what: 'a core the server no longer holds is told as such',
    make: (site, a) => fs.rmSync(path.join(site, `korvex-core.${a}.wasm`)),
    says: (a) => `The page could not start: korvex-core.${a}.wasm is not on the server (it answered 404)`,
  },
];
for (const [i, c] of brokenSites.entries()) {
  test(c.what, async () => {
    const site = path.join(work, `broken-${i}`);
    fs.cpSync(dirA, site, { recursive: true });
    const [a, b] = [buildOf(dirA), buildOf(dirB)];
    c.make(site, a, b);
    fs.rmSync(path.join(site, 'sw.js'));
    const server = await serveSite({ dir: site }, { 'cache-control': 'no-store' });
    try {
      const page = await frontPage(browser);
      await page.goto(server.url);
      await page.waitForSelector('html[data-ready="failed"]');
      const told = await page.$eval('#message-text', (m) => m.textContent);
      assert.ok(told.startsWith(c.says(a, b)), told);
      assert.equal(await page.$eval('html', (h) => h.dataset.core), undefined);
    } finally {
      await server.close();
    }
  });
}
