// The bridge's page scripts in a small fake page (node:vm): the bridge object and its
// transport, the plug-ins' members only where the bridge exists, and the URL opener's link rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const scriptsDir = process.env.KORVANE_BRIDGE_SCRIPTS || path.join(here, '..', '..', 'native', 'shell', 'scripts');
const source = (name) => fs.readFileSync(path.join(scriptsDir, name), 'utf8');
const BRIDGE = source('bridge.js');
const SHORTCUT = source('global-shortcut.js');
const OPENER = source('url-opener.js');
const LINKS = source('url-opener-links.js');
const GUARD = source('frame-guard.js');
const DOCUMENT_TEST = source('app-document.js');

// A page: window is the global object; fetch answers as `answer(url, init)` says.
function page({ label = 'main', answer, frames = {}, names = [] } = {}) {
  const listeners = [];
  const fetches = [];
  const ctx = {
    URL,
    document: {
      baseURI: 'korvane://localhost/index.html',
      addEventListener: (type, fn) => listeners.push({ type, fn }),
      querySelector: () => null,
      getElementsByName: (n) => (names.includes(n) ? [{}] : []),
    },
    fetch: (url, init) => {
      fetches.push({ url, init });
      return answer ? answer(url, init) : Promise.resolve(reply(200, 'null'));
    },
  };
  ctx.window = ctx;
  ctx.top = { frames };
  ctx.__KORVANE_META__ = Object.freeze({ label });
  vm.createContext(ctx);
  const run = (code) => vm.runInContext(code, ctx);
  return { ctx, run, listeners, fetches };
}

function reply(status, body) {
  return { ok: status >= 200 && status < 300, status, json: async () => JSON.parse(body), text: async () => body };
}

test('plug-in scripts add nothing where the bridge object is missing', () => {
  const p = page();
  p.run(SHORTCUT);
  p.run(OPENER);
  p.run(LINKS);
  assert.equal(p.ctx.__KORVANE__, undefined);
  assert.equal(p.listeners.length, 0);
});

test('the three scripts give the bridge object its members', () => {
  const p = page();
  [BRIDGE, SHORTCUT, OPENER].forEach(p.run);
  const b = p.ctx.__KORVANE__;
  assert.equal(typeof b.core.invoke, 'function');
  assert.equal(b.window.getCurrentWindow().label, 'main');
  assert.deepEqual(Object.keys(b.globalShortcut).sort(), ['isRegistered', 'register', 'unregister', 'unregisterAll']);
  assert.deepEqual(Object.keys(b.opener).sort(), ['openPath', 'openUrl', 'revealItemInDir']);
  assert.equal(p.listeners.length, 0, 'link clicks are the separate link-click script');
  // The page cannot swap the object, and a second run of the bridge script keeps the first.
  p.run('window.__KORVANE__ = 1');
  p.run(BRIDGE);
  assert.equal(p.ctx.__KORVANE__, b);
});

test('invoke posts the JSON arguments to the command address and settles once', async () => {
  const p = page({
    answer: (url) =>
      Promise.resolve(url.endsWith('/greet') ? reply(200, '"Hello"') : reply(400, 'Command x not allowed by ACL')),
  });
  p.run(BRIDGE);
  const b = p.ctx.__KORVANE__;
  assert.equal(await b.core.invoke('greet', { name: 'Ada' }), 'Hello');
  assert.deepEqual(JSON.parse(JSON.stringify(p.fetches[0])), {
    url: 'korvane-ipc://localhost/greet',
    init: { method: 'POST', body: '{"name":"Ada"}', cache: 'no-store' },
  });
  await assert.rejects(b.core.invoke('plugin:window|set_size'), (e) => e === 'Command x not allowed by ACL');
  assert.equal(p.fetches[1].url, 'korvane-ipc://localhost/plugin%3Awindow%7Cset_size');
  assert.equal(p.fetches[1].init.body, '{}');
  await assert.rejects(b.core.invoke('greet', { name: 1n }), (e) => typeof e === 'string' && e.includes('greet'));
  assert.equal(p.fetches.length, 2, 'arguments that cannot be sent are not sent');
});

test('a transport failure rejects with a text', async () => {
  const p = page({ answer: () => Promise.reject(new TypeError('Load failed')) });
  p.run(BRIDGE);
  await assert.rejects(p.ctx.__KORVANE__.core.invoke('greet', {}), (e) => e === 'the bridge is unavailable: Load failed');
});

test('the current window calls the full-screen built-ins with its label', async () => {
  const p = page({ label: 'main', answer: (url) => Promise.resolve(reply(200, url.includes('is_fullscreen') ? 'true' : 'null')) });
  p.run(BRIDGE);
  const win = p.ctx.__KORVANE__.window.getCurrentWindow();
  assert.equal(await win.isFullscreen(), true);
  assert.equal(await win.setFullscreen(false), undefined);
  assert.equal(p.fetches[0].url, 'korvane-ipc://localhost/plugin%3Awindow%7Cis_fullscreen');
  assert.equal(p.fetches[1].init.body, '{"label":"main","value":false}');
});

function link(attrs) {
  return {
    nodeType: 1,
    localName: 'a',
    hasAttribute: (n) => n in attrs,
    getAttribute: (n) => (n in attrs ? attrs[n] : null),
  };
}

function click(p, target, { button = 0, ctrlKey = false, shiftKey = false, prevented = false, inside = false,
                            trusted = true } = {}) {
  const event = {
    isTrusted: trusted,
    button,
    ctrlKey,
    shiftKey,
    defaultPrevented: prevented,
    composedPath: () => (inside ? [{ nodeType: 1, localName: 'span', hasAttribute: () => false }, target] : [target]),
    cancelled: false,
    preventDefault() {
      this.defaultPrevented = true;
      this.cancelled = true;
    },
  };
  for (const l of p.listeners) if (l.type === 'click') l.fn(event);
  return event.cancelled;
}

test('link clicks that leave the page go to the URL opener', async () => {
  const cases = [
    // [what, link attributes, click, cancelled and opened]
    ['plain click, same window', { href: 'https://a.example/' }, {}, false],
    ['plain click, new window', { href: 'https://a.example/', target: '_blank' }, {}, true],
    ['plain click, new window, upper case', { href: 'https://a.example/', target: '_BLANK' }, {}, true],
    ['Ctrl-click', { href: 'https://a.example/x' }, { ctrlKey: true }, true],
    ['Shift-click on mailto:', { href: 'mailto:a@a.example' }, { shiftKey: true }, true],
    ['Ctrl-click on tel:', { href: 'tel:+15550100' }, { ctrlKey: true }, true],
    ['Ctrl-click on http:', { href: 'http://a.example/' }, { ctrlKey: true }, true],
    ['Ctrl-click on file:', { href: 'file:///etc/passwd' }, { ctrlKey: true }, false],
    ['Ctrl-click on javascript:', { href: 'javascript:void(0)' }, { ctrlKey: true }, false],
    ['new window to an own page', { href: 'help.html', target: '_blank' }, {}, false],
    ['target _top', { href: 'https://a.example/', target: '_top' }, {}, false],
    ['named target without such a frame', { href: 'https://a.example/', target: 'elsewhere' }, {}, true],
    ['named target of a frame', { href: 'https://a.example/', target: 'homeFrame' }, {}, false],
    ['middle button', { href: 'https://a.example/', target: '_blank' }, { button: 1 }, false],
    ['already handled by the page', { href: 'https://a.example/', target: '_blank' }, { prevented: true }, false],
    ['click on an element inside the link', { href: 'https://a.example/in' }, { ctrlKey: true, inside: true }, true],
    ['anchor without href', { target: '_blank' }, {}, false],
    // a page script's a.click() or dispatchEvent: left to the engine
    ['script click, new window', { href: 'https://a.example/', target: '_blank' }, { trusted: false }, false],
    ['script Ctrl-click', { href: 'https://a.example/x' }, { ctrlKey: true, trusted: false }, false],
  ];
  for (const [what, attrs, how, expected] of cases) {
    const p = page({ names: ['homeFrame'] });
    [BRIDGE, SHORTCUT, OPENER, LINKS].forEach(p.run);
    const cancelled = click(p, link(attrs), how);
    assert.equal(cancelled, expected, what);
    await new Promise((r) => setImmediate(r));
    if (expected) {
      assert.equal(p.fetches.length, 1, what);
      assert.equal(p.fetches[0].url, 'korvane-ipc://localhost/plugin%3Aurl-opener%7Copen_url', what);
      assert.equal(JSON.parse(p.fetches[0].init.body).url, new URL(attrs.href).href, what);
    } else {
      assert.equal(p.fetches.length, 0, what);
    }
  }
});

test('a refused address is swallowed by the click handler', async () => {
  const p = page({ answer: () => Promise.resolve(reply(400, 'Not allowed to open url x')) });
  [BRIDGE, SHORTCUT, OPENER, LINKS].forEach(p.run);
  let unhandled = 0;
  const count = () => unhandled++;
  process.on('unhandledRejection', count);
  assert.equal(click(p, link({ href: 'https://a.example/' }), { ctrlKey: true }), true);
  await new Promise((r) => setTimeout(r, 20));
  process.off('unhandledRejection', count);
  assert.equal(unhandled, 0);
});

// A document of ours with the given ancestors (nearest first, as location.ancestorOrigins lists
// them): the guard, then the scripts that the shell runs after it.
function framedPage(ancestors) {
  const p = page();
  delete p.ctx.__KORVANE_META__;
  const calls = [];
  p.ctx.location = {
    ancestorOrigins: ancestors === undefined ? undefined : Object.freeze([...ancestors]),
    replace: (url) => calls.push(`replace ${url}`),
  };
  p.ctx.top = ancestors && ancestors.length === 0 ? p.ctx : {};
  p.ctx.stop = () => calls.push('stop');
  p.run(GUARD);
  const meta = `Object.defineProperty(window,'__KORVANE_META__',{value:Object.freeze({label:"main"})});`;
  [meta, BRIDGE, SHORTCUT, OPENER, LINKS].forEach((s) => {
    try {
      p.run(s);
    } catch (e) {
      calls.push('threw');
    }
  });
  return { ...p, calls };
}

test('the frame guard stops our documents in frames that are not ours', () => {
  const OURS = 'korvane://localhost';
  const cases = [
    // [what, ancestors nearest first, stopped]
    ['the top page', [], false],
    ['in a frame of ours', [OURS], false],
    ['two frames of ours deep', [OURS, OURS], false],
    ['in the service\'s page', ['http://127.0.0.1:8787'], true],
    ['in the service\'s page inside ours', ['http://127.0.0.1:8787', OURS], true],
    ['ours inside the service\'s page', [OURS, 'http://127.0.0.1:8787'], true],
    ['in an opaque (sandboxed) frame', ['null'], true],
    ['an opaque frame inside ours', ['null', OURS], true],
    ['another port', ['korvane://localhost:1'], true],
    ['a trailing dot', ['korvane://localhost.'], true],
    ['another letter case', ['Korvane://localhost'], true],
    ['another host', ['korvane://localhost.example'], true],
    ['a trailing slash', ['korvane://localhost/'], true],
    ['the bridge scheme', ['korvane-ipc://localhost'], true],
    ['the origin with a prefix', ['xkorvane://localhost'], true],
    ['an empty entry', [''], true],
    ['ancestors that cannot be told, in a frame', undefined, true],
  ];
  for (const [what, ancestors, stopped] of cases) {
    const p = framedPage(ancestors);
    const b = p.ctx.__KORVANE__;
    if (stopped) {
      assert.deepEqual(p.calls.filter((c) => c !== 'threw'), ['stop', 'replace about:blank'], what);
      assert.equal(b, undefined, what);
      assert.equal(p.ctx.__KORVANE_META__, undefined, what);
      assert.equal(p.listeners.length, 0, `${what}: the link-click script installed nothing`);
      // The page cannot put a bridge object of its own in the names' place either.
      p.run('try { window.__KORVANE__ = {}; } catch (e) {}');
      p.run('try { Object.defineProperty(window, "__KORVANE__", { value: {} }); } catch (e) {}');
      assert.equal(p.ctx.__KORVANE__, undefined, what);
    } else {
      assert.deepEqual(p.calls, [], what);
      assert.equal(typeof b.core.invoke, 'function', what);
      assert.equal(b.window.getCurrentWindow().label, 'main', what);
      assert.equal(typeof b.opener.openUrl, 'function', what);
      assert.equal(p.listeners.length, 1, `${what}: the link-click script`);
    }
  }
});

// The shell adds every page script to every document, held by the document test (the engine's
// allow-list patterns miss the origin without a path): it runs exactly at the addresses that the
// asset scheme answers.
test('page scripts run in documents at our origin, with or without a path, and nowhere else', () => {
  const cases = [
    // [address, ours]
    ['korvane://localhost', true],
    ['korvane://localhost/', true],
    ['korvane://localhost/index.html', true],
    ['korvane://localhost?q', true],
    ['korvane://localhost?', true],
    ['korvane://localhost#h', true],
    ['korvane://localhost/%69ndex.html', true],
    ['korvane://localhost:1/index.html', false],
    ['korvane://localhost./', false],
    ['korvane://localhost.example/', false],
    ['korvane://localhostx', false],
    ['korvane://user@localhost/', false],
    ['korvane://LOCALHOST/', false],
    ['Korvane://localhost/', false],
    ['korvane-ipc://localhost/greet', false],
    ['blob:korvane://localhost/5a0c', false],
    ['about:srcdoc', false],
    ['about:blank', false],
    ['data:text/html,<p>', false],
    ['http://127.0.0.1:8787/home', false],
    ['http://127.0.0.1:8787/?korvane://localhost', false],
  ];
  for (const [address, ours] of cases) {
    const p = page();
    p.ctx.location = { href: address };
    // As the shell holds a script: the test's lines, then the script inside the `if`.
    p.run(`if (${DOCUMENT_TEST}\n) {\n${BRIDGE}\n}\n`);
    assert.equal(p.ctx.__KORVANE__ !== undefined, ours, address);
  }
});
