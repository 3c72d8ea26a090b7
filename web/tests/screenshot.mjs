// Not a test: redraws docs/web-screenshot.png, the README's picture of the
// page (KVX-B30 with BOR_EN changed, its row selected and a list open).
//
//   node web/tests/screenshot.mjs [out.png]    (after scripts/web --build)
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { webDir } from './load_core.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const out = process.argv[2] || path.join(root, 'docs/web-screenshot.png');

const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', webDir(), '0'],
  { stdio: ['ignore', 'pipe', 'ignore'] });
const url = await new Promise((resolve) => {
  let seen = '';
  server.stdout.on('data', (chunk) => {
    seen += chunk;
    const port = /port (\d+)/.exec(seen);
    if (port) resolve(`http://127.0.0.1:${port[1]}/`);
  });
});
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 1100 });
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  await page.select('#model', 'KVX-B30');
  const names = await page.$$eval('tbody th[scope="row"]', (cells) => cells.map((c) => c.textContent));
  await page.focus(`#field-${names.indexOf('BOR_EN')}`);
  await page.keyboard.press('ArrowDown');  // 1: BOR Enable, drawn bold
  await page.click(`#field-${names.indexOf('BOR_LEV')}`);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  server.kill();
}
