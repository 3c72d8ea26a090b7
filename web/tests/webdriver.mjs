// WebKitGTK's MiniBrowser driven over WebDriver (the classic HTTP protocol,
// through WebKitWebDriver), shaped as the part of puppeteer's Browser and
// Page that the browser tests use, so that the same tests run in WebKit.
// Clicks and keys are WebDriver actions: the engine receives them as input
// events of its own window, as from a person.
//
// Needs an X display (with_display.sh); launchWebKit starts a window manager
// on it. The browser gets homes of its own (settings, data, caches: nothing
// kept from an earlier run), where its download folder is the one given.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const miniBrowser = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const webDriver = process.env.WEBKITWEBDRIVER || '/usr/bin/WebKitWebDriver';

// WebDriver's codes for the keys puppeteer names.
const keyCodes = {
  Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003', Tab: '\uE004', Delete: '\uE017',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
  Home: '\uE011', End: '\uE010', PageUp: '\uE00E', PageDown: '\uE00F',
  Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', F4: '\uE034', Space: ' ',
};
const keyValue = (key) => keyCodes[key] ?? (/^Key[A-Z]$/.test(key) ? key.slice(3).toLowerCase() : key);

// A port of 127.0.0.1 that nothing listens on just now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// `attempt()` again until it returns something other than undefined, for at
// most `ms`; the last failure is the error.
async function until(attempt, ms, what) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await attempt();
      if (value !== undefined) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`${what}: nothing after ${ms} ms${last ? ` (${last.message})` : ''}`);
    await pause(50);
  }
}

class WebDriverError extends Error {}

// One WebDriver session: its commands as methods.
class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async command(method, route, body) {
    const response = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new WebDriverError(`${method} ${route}: ${value?.error}: ${value?.message}`);
    return value;
  }

  // Runs `fn` (a function or its source) in the page with `args`; elements
  // found by selector are passed as WebDriver element references.
  run(fn, args = []) {
    return this.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
          .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.stack || e) }));`,
      args,
    }).then((r) => {
      if (r && 'error' in r) throw new Error(r.error);
      return r?.ok ?? undefined;
    });
  }

  async element(selector) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }

  actions(sources) {
    return this.command('POST', '/actions', { actions: sources });
  }
}

// The part of puppeteer's Page the tests use.
class Page {
  constructor(session) {
    this.session = session;
    this.errors = [];
    this.closed = false;
    this.keyboard = {
      press: (key) => this.keys([{ type: 'keyDown', value: keyValue(key) }, { type: 'keyUp', value: keyValue(key) }]),
      down: (key) => this.keys([{ type: 'keyDown', value: keyValue(key) }]),
      up: (key) => this.keys([{ type: 'keyUp', value: keyValue(key) }]),
      type: (text) => this.keys([...text].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }])),
    };
    this.pointer = { x: 0, y: 0 };
    this.mouse = {
      move: (x, y) => {
        this.pointer = { x: Math.round(x), y: Math.round(y) };
        return this.session.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', ...this.pointer, origin: 'viewport' }] }]);
      },
      wheel: ({ deltaX = 0, deltaY = 0 }) => this.session.actions([{ type: 'wheel', id: 'wheel',
        actions: [{ type: 'scroll', ...this.pointer, deltaX, deltaY, origin: 'viewport' }] }]),
    };
  }

  keys(actions) {
    return this.session.actions([{ type: 'key', id: 'keyboard', actions }]);
  }

  // Navigates and waits for the load event, or (waitUntil:
  // 'domcontentloaded') for the document's parse. The session waits for
  // nothing by itself (its page load strategy is "none"): a page whose load
  // event waits on a held file must still take commands.
  async goto(url, { waitUntil = 'load' } = {}) {
    await this.session.command('POST', '/url', { url });
    await this.loaded(url, waitUntil === 'load' ? ['complete'] : ['interactive', 'complete']);
  }

  loaded(url, states) {
    return until(async () => (await this.session.run((u, s) => location.href === u && s.includes(document.readyState),
      [url, states]) ? true : undefined), 30000, `loading ${url}`);
  }

  async reload() {
    await this.session.run(() => { window.korvexBeforeReload = true; });
    await this.session.command('POST', '/refresh', {});
    await until(async () => (await this.session.run(() => !window.korvexBeforeReload && document.readyState === 'complete')
      ? true : undefined), 30000, 'reloading');
  }

  // The window sized so that the page gets `width` x `height` CSS pixels:
  // its frame and MiniBrowser's tool bar take the rest, measured.
  // The window manager resizes after the command has answered: the page's
  // size is read once it is the one asked for, or once a resize event has
  // come and two reads agree (for at most a few seconds; a window already
  // of the size set gets no event).
  async setViewport({ width, height }) {
    let rect = { width, height };
    const size = () => this.session.run(() => [innerWidth, innerHeight, window.korvexResized]);
    for (let i = 0; i < 4; i++) {
      await this.session.run(() => {
        if (!('korvexResized' in window)) window.addEventListener('resize', () => { window.korvexResized += 1; });
        window.korvexResized = 0;
      });
      const set = await this.session.command('POST', '/window/rect', { x: 0, y: 0, ...rect });
      let last = null;
      const [w, h] = await until(async () => {
        const now = await size();
        const settled = (now[0] === width && now[1] === height) ||
          (now[2] > 0 && last && now[0] === last[0] && now[1] === last[1]);
        last = now;
        return settled ? now : undefined;
      }, 5000, 'the window\'s size').catch(() => last);
      if (w === width && h === height) return;
      rect = { width: set.width + width - w, height: set.height + height - h };
    }
    throw new Error(`the page cannot be given ${width}x${height} pixels in a window`);
  }

  title() {
    return this.session.command('GET', '/title');
  }

  // A function is called with `args`; a text is run as a script of the
  // page's global scope (its result is not returned).
  async evaluate(fn, ...args) {
    if (typeof fn !== 'string') return this.session.run(fn, args);
    await this.session.command('POST', '/execute/sync', { script: '(0, eval)(arguments[0]); return null;', args: [fn] });
    return undefined;
  }

  $eval(selector, fn, ...args) {
    return this.session.run(`(selector, ...args) => {
      const element = document.querySelector(selector);
      if (!element) throw new Error('no element matches ' + selector);
      return (${fn})(element, ...args);
    }`, [selector, ...args]);
  }

  $$eval(selector, fn, ...args) {
    return this.session.run(`(selector, ...args) => (${fn})([...document.querySelectorAll(selector)], ...args)`,
      [selector, ...args]);
  }

  waitForFunction(fn, options = {}, ...args) {
    return until(async () => ((await this.session.run(fn, args)) ? true : undefined),
      options.timeout ?? 30000, `waiting for ${String(fn).slice(0, 80)}`);
  }

  waitForSelector(selector, options = {}) {
    return until(async () => ((await this.session.run((s) => !!document.querySelector(s), [selector])) ? true : undefined),
      options.timeout ?? 30000, `waiting for ${selector}`);
  }

  // An element's box in the page's CSS pixels, as puppeteer's boundingBox.
  async $(selector) {
    return {
      boundingBox: () => this.$eval(selector, (e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      }),
    };
  }

  async focus(selector) {
    await this.$eval(selector, (e) => e.focus());
  }

  // A click in the middle of the element, as a person makes it; a count of
  // 3 clicks three times (the tests then select the text by keys anyway).
  async click(selector, { clickCount = 1 } = {}) {
    const id = await this.session.element(selector);
    for (let i = 0; i < clickCount; i++) await this.session.command('POST', `/element/${id}/click`, {});
  }

  // Gives the file input `selector` the file at `file`, as its chooser would.
  async chooseFile(selector, file) {
    const id = await this.session.element(selector);
    await this.session.command('POST', `/element/${id}/value`, { text: file });
  }

  // The one window is in front already.
  async bringToFront() {}

  isClosed() {
    return this.closed;
  }

  async close() {
    this.closed = true;
  }

  // WebDriver reports no errors of the page's scripts: `errors` stays empty.
  on() {}
}

// MiniBrowser in automation mode and a WebDriver server in front of it, on
// the current display, saving downloads into `downloads`. One window: every
// newPage() is that window, brought back to a blank page.
export async function launchWebKit(downloads) {
  const children = [];
  // Each program leads a process group of its own, so that the processes
  // it starts (WebKit's web and network processes) end with it.
  const start = (program, args, env) => {
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env }, detached: true });
    child.said = '';
    child.stderr.on('data', (chunk) => { child.said = (child.said + chunk).slice(-4000); });
    children.push(child);
    return child;
  };
  const homes = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-webkit-'));
  const groupAlive = (child) => {
    try {
      process.kill(-child.pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  // The homes go once every process that writes into them has ended (a web
  // process still writing its shader cache left a folder that would not go).
  const stopAll = async () => {
    for (const child of children) {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    await until(async () => (children.some(groupAlive) ? undefined : true), 10000, 'MiniBrowser and its driver ending')
      .catch(() => children.forEach((c) => groupAlive(c) && process.kill(-c.pid, 'SIGKILL')));
    if (process.env.KEEPHOMES) return;
    try {
      fs.rmSync(homes, { recursive: true, force: true, maxRetries: 5 });
    } catch (e) {
      console.warn(`left ${homes}: ${e.message}`);
    }
  };
  try {
    start('openbox', ['--sm-disable'], {});
    const inspector = await freePort();
    const port = await freePort();
    // GLib takes the download folder from the settings' user-dirs.dirs.
    const xdg = {};
    for (const kind of ['CONFIG', 'DATA', 'CACHE']) {
      xdg[`XDG_${kind}_HOME`] = path.join(homes, kind.toLowerCase());
      fs.mkdirSync(xdg[`XDG_${kind}_HOME`]);
    }
    fs.writeFileSync(path.join(xdg.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const browser = start(miniBrowser, ['--automation'], {
      ...xdg, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`, XDG_DOWNLOAD_DIR: downloads, LIBGL_ALWAYS_SOFTWARE: '1',
    });
    const driver = start(webDriver, [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {});
    const base = `http://127.0.0.1:${port}`;
    // Both take a moment to listen; a session is made once they do.
    const made = await until(async () => {
      for (const child of [browser, driver]) {
        if (child.exitCode !== null) throw new Error(`${child.spawnfile} ended: ${child.said}`);
      }
      const response = await fetch(`${base}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ capabilities: { alwaysMatch: { browserName: 'MiniBrowser', pageLoadStrategy: 'none' } } }),
      });
      const { value } = await response.json();
      return response.ok ? value : undefined;
    }, 30000, 'a WebDriver session of MiniBrowser');
    const session = new Session(base, made.sessionId);
    const version = `MiniBrowser/${made.capabilities.browserVersion}`;
    await session.command('POST', '/timeouts', { script: 60000 });
    return {
      async newPage() {
        const page = new Page(session);
        await page.goto('about:blank');
        return page;
      },
      async version() {
        return version;
      },
      async close() {
        await fetch(`${base}/session/${session.id}`, { method: 'DELETE' }).catch(() => {});
        await stopAll();
      },
    };
  } catch (e) {
    await stopAll();
    throw e;
  }
}
