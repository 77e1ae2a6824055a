// Shared set-up of the page tests: the pages served from src/ by a small static server (which puts the
// local service's origin in place of the configured one, as the asset packer does), the stand-in service
// on another loopback port (so every request is cross-origin), and headless Chromium. Public style
// sheets are answered from local npm copies; every other outside request is refused.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const { createServer: createFakeService } = require('../../fake-service/server.js');

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '../../..');
export const SRC = path.join(ROOT, 'src');
const MODULES = path.join(ROOT, 'node_modules');
export const OUT = path.join(ROOT, 'tests/pages/out');

export const CONFIGURED_ORIGIN = 'https://quillmere.example';
const FA_PREFIX = 'https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.5.2/';
const FONT_CSS_PREFIX = 'https://fonts.googleapis.com/css2';
const FONT_FILE_PREFIX = 'https://fonts.gstatic.com/local/';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.bak': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.gif': 'image/gif', '.jpg': 'image/jpeg',
  '.png': 'image/png', '.avif': 'image/avif', '.otf': 'font/otf', '.ttf': 'font/ttf', '.woff2': 'font/woff2',
};
// The same kinds of file as the asset packer treats as text.
const SUBSTITUTED = new Set(['.html', '.htm', '.bak', '.js', '.mjs', '.css', '.json', '.svg', '.txt']);

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}`));
  });
}

function close(server) {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

// The page server: files of src/ by path, with the configured service origin replaced in text files.
// `extra` maps a path to [type, body] for test-only pages.
function createStaticServer(state) {
  return http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let rel = decodeURIComponent(url.pathname);
    if (rel === '/') rel = '/index.html';
    if (state.extra.has(rel)) {
      const [type, body] = state.extra.get(rel);
      res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
      res.end(body);
      return;
    }
    const file = path.join(SRC, rel);
    if (!file.startsWith(SRC + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const ext = path.extname(file).toLowerCase();
    let body = fs.readFileSync(file);
    if (SUBSTITUTED.has(ext)) body = Buffer.from(body.toString('utf8').split(CONFIGURED_ORIGIN).join(state.serviceOrigin));
    res.writeHead(200, { 'Content-Type': TYPES[ext] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(body);
  });
}

function fontCss() {
  const faces = [['Exo 2', 'exo-2', [400, 600, 700, 800]], ['Inter', 'inter', [400, 500, 600]]];
  let css = '';
  for (const [family, dir, weights] of faces) {
    for (const w of weights) {
      css += `@font-face{font-family:'${family}';font-style:normal;font-weight:${w};font-display:swap;` +
        `src:url(${FONT_FILE_PREFIX}${dir}/${dir}-latin-${w}-normal.woff2) format('woff2');}\n`;
    }
  }
  return css;
}

export class Harness {
  constructor() {
    this.state = { serviceOrigin: '', extra: new Map() };
    this.outside = []; // outside requests the pages made (answered locally or refused)
  }

  async start() {
    this.static = createStaticServer(this.state);
    this.pageOrigin = await listen(this.static);
    this.service = createFakeService({
      host: '127.0.0.1', port: 0, allowOrigins: ['korvane://localhost', this.pageOrigin],
      logFile: null, seeds: [], autoRedirect: false,
    });
    this.serviceOrigin = await listen(this.service);
    this.state.serviceOrigin = this.serviceOrigin;
    // Chromium makes its singleton socket below its TMPDIR, which may be too long for a socket's
    // path: a short folder of its own in KORVANE_SOCKET_DIR (scripts/test's short folder for its
    // run), else right below /tmp (its profile stays below TMPDIR).
    this.sockets = fs.mkdtempSync(path.join(process.env.KORVANE_SOCKET_DIR || '/tmp', 'korvane-pages.'));
    this.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      env: { ...process.env, TMPDIR: this.sockets },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    return this;
  }

  async stop() {
    await this.browser?.close();
    await Promise.all([this.static && close(this.static), this.service && close(this.service)]);
    if (this.sockets) fs.rmSync(this.sockets, { recursive: true, force: true });
  }

  url(page) {
    return `${this.pageOrigin}/${page}`;
  }

  // Extra page served by the static server (e.g. a page that loads main.js).
  addPage(route, html) {
    this.state.extra.set(route, ['text/html; charset=utf-8', html]);
  }

  get fake() {
    return this.service.service;
  }

  resetService() {
    this.fake.reset();
  }

  // Requests the stand-in service received (API calls, browser sign-in, home page).
  log(filter = {}) {
    return this.fake.log.filter((e) => (!filter.path || e.path === filter.path) &&
      (filter.preflight === undefined || !!e.preflight === filter.preflight));
  }

  apiLog(endpoint) {
    return this.log({ path: `/api/auth/${endpoint}`, preflight: false });
  }

  // A canned reply for the next request to an endpoint: { status, body (object or raw text), contentType, delayMs }
  cannedReply(endpoint, reply) {
    this.fake.canned.push({ path: `/api/auth/${endpoint}`, ...reply });
  }

  async newContext(options = {}) {
    const context = await this.browser.newContext({ viewport: { width: 1280, height: 660 }, ...options });
    await context.route('**/*', (route) => this.#route(route));
    return context;
  }

  async #route(route) {
    const url = route.request().url();
    if (url.startsWith(this.pageOrigin) || url.startsWith(this.serviceOrigin) || url.startsWith('data:') || url === 'about:blank') {
      return route.continue();
    }
    this.outside.push(url);
    if (url.startsWith(FA_PREFIX)) {
      const file = path.join(MODULES, '@fortawesome/fontawesome-free', new URL(url).pathname.slice(new URL(FA_PREFIX).pathname.length));
      if (fs.existsSync(file)) return route.fulfill({ path: file, contentType: TYPES[path.extname(file)] || 'text/css' });
    }
    if (url.startsWith(FONT_CSS_PREFIX)) {
      return route.fulfill({ status: 200, contentType: 'text/css', body: fontCss() });
    }
    if (url.startsWith(FONT_FILE_PREFIX)) {
      const [dir, name] = url.slice(FONT_FILE_PREFIX.length).split('/');
      const file = path.join(MODULES, '@fontsource', dir, 'files', name);
      if (fs.existsSync(file)) return route.fulfill({ path: file, contentType: 'font/woff2' });
    }
    return route.abort('blockedbyclient');
  }

  // Animations and transitions are switched off unless a test asks for them: they only slow the
  // software renderer and the waits for elements to settle.
  async newPage(options = {}) {
    const context = await this.newContext(options.context);
    if (!options.motion) {
      await context.addInitScript(() => {
        const style = document.createElement('style');
        style.textContent = '*,*::before,*::after{animation:none!important;transition:none!important}';
        document.addEventListener('DOMContentLoaded', () => document.head.appendChild(style), { once: true });
      });
    }
    const page = await context.newPage();
    page.consoleMessages = [];
    page.on('console', (m) => page.consoleMessages.push({ type: m.type(), text: m.text() }));
    page.pageErrors = [];
    page.on('pageerror', (e) => page.pageErrors.push(e));
    return { context, page };
  }

  // A new page showing `file`. `prepare(context, page)` runs before the load (init scripts,
  // stand-ins) and what it returns comes back as `prepared`; with `clock` the page runs on the fake
  // clock, paused once it has loaded and `ready` (a page function), when given, holds.
  async open(file, { clock = false, context: contextOptions, prepare, ready } = {}) {
    const { page, context } = await this.newPage({ context: contextOptions });
    const prepared = prepare ? await prepare(context, page) : undefined;
    if (clock) await installClock(page);
    await page.goto(this.url(file));
    if (ready) await page.waitForFunction(ready);
    if (clock) await pauseClock(page);
    return { page, context, prepared };
  }
}

// A stand-in for the desktop bridge object, installed before any page script runs. `handler(cmd, args)`
// runs in the test and returns { value } or { error } (the shell rejects with a text). Calls are recorded.
export async function installBridge(context, handler = () => ({ value: null })) {
  const calls = [];
  await context.exposeBinding('__korvaneTestInvoke', async (_source, cmd, args) => {
    calls.push({ cmd, args });
    const r = (await handler(cmd, args)) ?? { value: null };
    return 'error' in r ? { ok: false, error: r.error } : { ok: true, value: r.value ?? null };
  });
  await context.addInitScript(() => {
    const invoke = (cmd, args = {}) => window.__korvaneTestInvoke(cmd, args)
      .then((r) => (r.ok ? r.value : Promise.reject(r.error)));
    window.__KORVANE__ = {
      core: { invoke },
      window: {
        getCurrentWindow: () => ({
          label: 'main',
          isFullscreen: () => invoke('plugin:window|is_fullscreen', { label: 'main' }),
          setFullscreen: (on) => invoke('plugin:window|set_fullscreen', { label: 'main', value: on }),
        }),
      },
    };
  });
  return calls;
}

// Clipboard stand-in: records what the page writes; `fail` makes writeText reject.
export async function installClipboard(context, { fail = false } = {}) {
  await context.addInitScript((shouldFail) => {
    window.__clipboardWrites = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: (text) => {
          window.__clipboardWrites.push(text);
          return shouldFail ? Promise.reject(new DOMException('denied', 'NotAllowedError')) : Promise.resolve();
        },
      },
    });
  }, fail);
}

export function toastState(page) {
  return page.evaluate(() => {
    const t = document.getElementById('toast');
    return t ? { text: t.textContent, classes: [...t.classList].sort().join(' ') } : null;
  });
}

export async function waitForToast(page, text) {
  await page.waitForFunction((expected) => {
    const t = document.getElementById('toast');
    return t && t.textContent === expected && t.classList.contains('show');
  }, text, { timeout: 20000 });
}

// Fills fields by id: { signInEmail: 'x', ... }
export async function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
}

export function storage(page) {
  return page.evaluate(() => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])));
}

export async function waitForPath(page, file) {
  await page.waitForURL((u) => u.pathname === `/${file}`, { timeout: 20000 });
}

export function ensureOut() {
  fs.mkdirSync(OUT, { recursive: true });
  return OUT;
}

// Fake time: install before the page loads, then pause once it has loaded; advance with runFor.
export const CLOCK_START = new Date('2030-01-01T00:00:00Z');
export async function installClock(page) {
  await page.clock.install({ time: CLOCK_START });
}
export async function pauseClock(page) {
  await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60 * 60 * 1000));
}

// True while the toast shows `text` with class `show`.
export async function toastShown(page, text) {
  const t = await toastState(page);
  return !!t && t.text === text && t.classes.split(' ').includes('show');
}

// Checks that a toast stays up for exactly `duration` ms of fake time from now (its timer was set now).
export async function expectToastFor(assert, page, text, type, duration) {
  await page.clock.runFor(20);
  assert.deepEqual(await toastState(page), { text, classes: [type, 'show'].sort().join(' ') });
  await page.clock.runFor(duration - 21);
  assert.ok(await toastShown(page, text), `"${text}" still shown at ${duration - 1} ms`);
  await page.clock.runFor(1);
  assert.deepEqual(await toastState(page), { text, classes: type }, `"${text}" gone at ${duration} ms`);
}

// Holds the page's POST requests to an endpoint of the service until the returned function is called.
export async function holdRequests(context, serviceOrigin, endpoint) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await context.route(`${serviceOrigin}/api/auth/${endpoint}`, async (route) => {
    if (route.request().method() === 'POST') await held;
    await route.continue();
  });
  return release;
}
