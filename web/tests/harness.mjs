// What the browser tests, the soak, the screenshot and the benchmark share:
// the page served as scripts/web serves it, Debian's Chromium headless, and
// downloads into a folder.
import { spawn } from 'node:child_process';
import puppeteer from 'puppeteer-core';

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

// Downloads of `page` go to `dir`; page.cdp is the session that reports them.
export async function allowDownloads(page, dir) {
  page.cdp = await page.createCDPSession();
  // For the page's own browser context (none: the default one).
  await page.cdp.send('Browser.setDownloadBehavior',
    { behavior: 'allow', downloadPath: dir, eventsEnabled: true, browserContextId: page.browserContext().id });
}

// Resolves with 'completed' or 'canceled' when the next download ends. Ask
// before the action that starts it.
export function nextDownload(page) {
  return new Promise((resolve) => page.cdp.on('Browser.downloadProgress', function onProgress(e) {
    if (e.state === 'inProgress') return;
    page.cdp.off('Browser.downloadProgress', onProgress);
    resolve(e.state);
  }));
}
