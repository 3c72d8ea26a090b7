// What the browser tests, the soak, the screenshot and the benchmark share:
// the page served as scripts/web serves it, a browser engine, and downloads
// into a folder.
//
// $KORVEX_BROWSER picks the engine: chromium (Debian's Chromium headless,
// over the DevTools protocol; the default) or firefox (Firefox ESR headless,
// over WebDriver BiDi). $CHROMIUM and $FIREFOX name their programs.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const engine = process.env.KORVEX_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(engine)) throw new Error(`KORVEX_BROWSER=${engine}: chromium or firefox`);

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

// $CHROMIUM, by default /usr/bin/chromium.
export function launchChromium() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
}

// The engine of $KORVEX_BROWSER. Firefox takes its download folder when it
// starts (`downloads`), and saves there without asking.
export function launchBrowser(downloads) {
  if (engine === 'chromium') return launchChromium();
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
// context; Firefox: the folder it was started with). page.cdp is the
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
// action that starts it. In Firefox the folder is emptied first (it would
// give a second file of one name another name) and the download is the
// first whole file to appear there: Firefox writes a download under a name
// of its own ending in .part, beside an empty file of the final name, and
// then moves it there (an option-byte file is never empty). The promise's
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
