// What the browser tests, the soak, the screenshot and the benchmark share:
// the page served as scripts/web serves it, a browser engine, and downloads
// into a folder.
//
// $KORVEX_BROWSER picks the engine: chromium (Debian's Chromium headless,
// over the DevTools protocol; the default), firefox (Firefox ESR headless,
// over WebDriver BiDi) or webkit (WebKitGTK's MiniBrowser on an X display,
// over WebDriver: webdriver.mjs). $CHROMIUM and $FIREFOX name their programs.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { launchWebKit } from './webdriver.mjs';

export const engine = process.env.KORVEX_BROWSER || 'chromium';
if (!['chromium', 'firefox', 'webkit'].includes(engine)) throw new Error(`KORVEX_BROWSER=${engine}: chromium, firefox or webkit`);

// python3 -m http.server on a free port of 127.0.0.1: {child, url}.
export function serve(dir) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const port = /port (\d+)/.exec(seen);
      if (port) resolve({ child, url: `http://127.0.0.1:${port[1]}/` });
    });
    child.stderr.on('data', (chunk) => { seen += chunk; });
    child.on('exit', (code) => reject(new Error(`http.server ended (${code}): ${seen}`)));
  });
}

const contentTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm',
  '.css': 'text/css', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2', '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Holds the core's two files (kinds 'wasm' and 'js') until release() lets
// them through, or release(false) fails them as a lost connection would;
// release(through, ['wasm']) decides for one of the two only (the other
// stays held). offer(kind, item) hands in a request, which is settled by
// settle(item, through) now if its kind is decided, or once it is.
export function coreGate(settle) {
  const decided = {};
  let waiting = [];
  return {
    offer(kind, item) {
      if (kind in decided) settle(item, decided[kind]);
      else waiting.push({ item, kind });
    },
    release(through = true, kinds = ['wasm', 'js']) {
      for (const kind of kinds) decided[kind] = through;
      const now = waiting.filter((w) => kinds.includes(w.kind));
      waiting = waiting.filter((w) => !kinds.includes(w.kind));
      for (const w of now) settle(w.item, through);
    },
  };
}

// The core file a request asks for ('wasm' or 'js'), or null.
export const coreFile = (url) => /korvex-core\.[0-9a-f]{16}\.(wasm|js)$/.exec(new URL(url, 'http://x').pathname)?.[1] ?? null;

// The core's requests of a puppeteer page held by a coreGate: resolves to
// its release().
export async function holdCoreRequests(held) {
  const gate = coreGate((request, through) => (through ? request.continue() : request.abort('connectionfailed')));
  await held.setRequestInterception(true);
  held.on('request', (request) => {
    const kind = coreFile(request.url());
    if (kind) gate.offer(kind, request);
    else request.continue();
  });
  return gate.release;
}

// `dir` served on a port of its own (an origin no service worker has seen),
// with the core's files held by a coreGate: for engines whose requests the
// test cannot intercept. Resolves to {url, release, close}.
export function serveHoldingCore(dir) {
  const answer = (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir) || !fs.statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  };
  const gate = coreGate(({ request, response }, through) => (through ? answer(request, response) : request.socket.destroy()));
  const server = http.createServer((request, response) => {
    const kind = coreFile(request.url);
    if (kind) gate.offer(kind, { request, response });
    else answer(request, response);
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      release: gate.release,
      close() {
        server.closeAllConnections();
        server.close();
      },
    }));
  });
}

// $CHROMIUM, by default /usr/bin/chromium.
export function launchChromium() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
}

// The engine of $KORVEX_BROWSER. Firefox and WebKit take their download
// folder when they start (`downloads`), and save there without asking.
export function launchBrowser(downloads) {
  if (engine === 'chromium') return launchChromium();
  if (engine === 'webkit') return launchWebKit(downloads);
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.alwaysOpenPanel': false,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
    },
  });
}

// A new page of `context` (a browser or a browser context), in front: in
// Firefox a page behind another never gets the keyboard focus.
export async function frontPage(context) {
  const page = await context.newPage();
  await page.bringToFront();
  return page;
}

// Downloads of `page` go to `dir` (Chromium: for the page's own browser
// context; Firefox and WebKit: the folder they were started with). page.cdp is the
// DevTools session that reports them, in Chromium only.
export async function allowDownloads(page, dir) {
  page.downloads = dir;
  if (engine !== 'chromium') return;
  page.cdp = await page.createCDPSession();
  await page.cdp.send('Browser.setDownloadBehavior',
    { behavior: 'allow', downloadPath: dir, eventsEnabled: true, browserContextId: page.browserContext().id });
}

// Resolves with 'completed' or 'canceled' when the next download ends, and
// sets page.downloaded to the name the browser gave it. Ask before the
// action that starts it. In Firefox and WebKit the folder is emptied first
// (they would give a second file of one name another name) and the
// download is the first whole file to appear there: Firefox writes a
// download under a name of its own ending in .part, beside an empty file of
// the final name, and then moves it there; WebKit writes the final name
// itself (an option-byte file is never empty, and is written in one piece). The promise's
// stop() stops waiting for a download that is not to come.
export function nextDownload(page) {
  page.downloaded = null;
  let stop;
  const done = engine === 'chromium' ? new Promise((resolve) => {
    const onBegin = (e) => { page.downloaded = e.suggestedFilename; };
    const onProgress = (e) => {
      if (e.state === 'inProgress') return;
      stop();
      resolve(e.state);
    };
    stop = () => {
      page.cdp.off('Browser.downloadProgress', onProgress);
      page.cdp.off('Browser.downloadWillBegin', onBegin);
    };
    page.cdp.on('Browser.downloadWillBegin', onBegin);
    page.cdp.on('Browser.downloadProgress', onProgress);
  }) : new Promise((resolve) => {
    const dir = page.downloads;
    for (const name of fs.readdirSync(dir)) fs.rmSync(path.join(dir, name), { recursive: true, force: true });
    const whole = () => fs.readdirSync(dir).filter((name) => !name.endsWith('.part') &&
      (fs.statSync(path.join(dir, name), { throwIfNoEntry: false })?.size ?? 0) > 0);
    const check = () => {
      const names = whole();
      if (names.length === 0) return;
      stop();
      page.downloaded = names[0];
      resolve('completed');
    };
    const watcher = fs.watch(dir, check);
    stop = () => watcher.close();
    check();
  });
  done.stop = stop;
  return done;
}

// ---- shared by the tests ------------------------------------------------------

// `promise`, or a failure naming `what` when it has not settled in `ms`:
// for what never happens when something is broken.
export function within(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Ctrl and `key` (a key code: 'KeyS'), as a person presses them.
export async function withControl(page, key) {
  await page.keyboard.down('Control');
  await page.keyboard.press(key);
  await page.keyboard.up('Control');
}
