'use strict';
// The stand-in service as the run script and the end-to-end tests use it: a process on a free port.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');

const SERVER = path.join(__dirname, 'server.js');
const PAGE_ORIGIN = 'http://127.0.0.1:5555';

function startService(args = [], env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], {
      env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^listening on (http:\/\/127\.0\.0\.1:\d+)\n/);
      if (m) resolve({ child, origin: m[1] });
    });
    child.on('exit', (code) => reject(new Error(`service exited with ${code}`)));
  });
}

async function post(origin, endpoint, body, headers = {}) {
  const res = await fetch(`${origin}/api/auth/${endpoint}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: 'korvane://localhost', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  return { status: res.status, headers: res.headers, body: await res.json() };
}

test.describe('stand-in service', () => {
  let svc;
  let workDir;
  let logFile;
  test.before(async () => {
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'fake-service-'));
    logFile = path.join(workDir, 'requests.log');
    svc = await startService(['--allow-origin', PAGE_ORIGIN, '--log-file', logFile]);
  });
  test.after(async () => {
    if (svc && svc.child.exitCode === null) {
      const exited = new Promise((resolve) => svc.child.once('exit', resolve));
      svc.child.kill('SIGTERM');
      await exited;
    }
    fs.rmSync(workDir, { recursive: true, force: true });
  });
  test.beforeEach(() => fetch(`${svc.origin}/__reset`, { method: 'POST' }));

  test('preflight allows the app origin and the page-test origin only', async () => {
    const cases = [
      ['korvane://localhost', 204, 'korvane://localhost'],
      [PAGE_ORIGIN, 204, PAGE_ORIGIN],
      ['http://evil.example', 403, null],
    ];
    for (const [origin, status, allowed] of cases) {
      for (const endpoint of ['login', 'register', 'logout', 'forgot-password', 'reset-password']) {
        const res = await fetch(`${svc.origin}/api/auth/${endpoint}`, {
          method: 'OPTIONS',
          headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type' },
        });
        assert.equal(res.status, status, `${origin} ${endpoint}`);
        assert.equal(res.headers.get('access-control-allow-origin'), allowed);
        if (allowed) assert.match(res.headers.get('access-control-allow-headers'), /Content-Type/i);
      }
    }
  });

  test('accounts: register, sign in, a second device is refused until sign-out', async () => {
    let r = await post(svc.origin, 'register', { username: 'alice1', email: 'alice@example.com', password: 'secret1', deviceId: 'd1', deviceInfo: null });
    assert.equal(r.status, 201);
    assert.equal(r.headers.get('access-control-allow-origin'), 'korvane://localhost');
    r = await post(svc.origin, 'register', { username: 'alice1', email: 'other@example.com', password: 'x', deviceId: 'd1' });
    assert.deepEqual([r.status, r.body.message], [409, 'Username already taken.']);
    r = await post(svc.origin, 'register', { username: 'bobby', email: 'not-an-address', password: 'secret1' });
    assert.deepEqual([r.status, r.body.message], [400, 'Please enter a valid email address.']);

    r = await post(svc.origin, 'login', { email: 'alice1', password: 'wrong', deviceId: 'd1', deviceInfo: null });
    assert.deepEqual([r.status, r.body.code], [401, 'INVALID_CREDENTIALS']);
    const first = await post(svc.origin, 'login', { email: 'alice1', password: 'secret1', deviceId: 'd1', deviceInfo: null });
    assert.equal(first.status, 200);
    assert.deepEqual(Object.keys(first.body), ['token', 'id', 'username', 'email']);
    assert.equal(first.body.email, 'alice@example.com');
    // the same device may sign in again; another device may not while the session lasts
    assert.equal((await post(svc.origin, 'login', { email: 'ALICE@example.com', password: 'secret1', deviceId: 'd1' })).status, 200);
    r = await post(svc.origin, 'login', { email: 'alice@example.com', password: 'secret1', deviceId: 'd2' });
    assert.deepEqual([r.status, r.body.code], [409, 'ALREADY_LOGGED_IN']);
    assert.ok(r.body.message);

    const sessions = await (await fetch(`${svc.origin}/__sessions`)).json();
    for (const s of sessions) await post(svc.origin, 'logout', { email: 'alice1', token: s.token });
    assert.equal((await post(svc.origin, 'login', { email: 'alice1', password: 'secret1', deviceId: 'd2' })).status, 200);
  });

  test('password reset: the code goes to the request log and works once', async () => {
    await post(svc.origin, 'register', { username: 'carol1', email: 'carol@example.com', password: 'secret1' });
    let r = await post(svc.origin, 'forgot-password', { email: 'nobody@example.com' });
    assert.deepEqual([r.status, r.body.message], [404, 'No account with that email.']);
    assert.equal((await post(svc.origin, 'forgot-password', { email: 'carol@example.com' })).status, 200);
    const log = await (await fetch(`${svc.origin}/__log`)).json();
    const code = log.filter((e) => e.path === '/api/auth/forgot-password' && e.resetCode).at(-1).resetCode;
    assert.match(code, /^\d{6}$/);
    const wrong = code === '000000' ? '111111' : '000000';
    r = await post(svc.origin, 'reset-password', { email: 'carol@example.com', otp: wrong, newPassword: 'newpass1' });
    assert.deepEqual([r.status, r.body.message], [400, 'Invalid or expired code.']);
    assert.equal((await post(svc.origin, 'reset-password', { email: 'carol@example.com', otp: code, newPassword: 'newpass1' })).status, 200);
    assert.equal((await post(svc.origin, 'reset-password', { email: 'carol@example.com', otp: code, newPassword: 'again12' })).status, 400);
    assert.equal((await post(svc.origin, 'login', { email: 'carol1', password: 'newpass1' })).status, 200);
    // the log file holds the same entries, one JSON object a line
    const lines = fs.readFileSync(logFile, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.ok(lines.some((e) => e.resetCode === code));
  });

  test('the log keeps the raw body, so key order can be checked', async () => {
    await post(svc.origin, 'login', '{"email":"a","password":"b","deviceId":"c","deviceInfo":null}');
    const [entry] = (await (await fetch(`${svc.origin}/__log`)).json()).filter((e) => e.path === '/api/auth/login');
    assert.equal(entry.rawBody, '{"email":"a","password":"b","deviceId":"c","deviceInfo":null}');
    assert.equal(entry.contentType, 'application/json');
    assert.equal(entry.origin, 'korvane://localhost');
  });

  test('browser sign-in: the page, then the loopback callback with jwt and email', async () => {
    let res = await fetch(`${svc.origin}/desktop-auth.html?provider=google&port=9876&v=1700000000000`);
    assert.equal(res.status, 200);
    const html = await res.text();
    assert.match(html, /Sign in with Google/);
    assert.match(html, /action="\/desktop-auth\/continue"/);
    res = await fetch(`${svc.origin}/desktop-auth/continue?provider=google&port=9876&v=1&email=g%40example.com`, { redirect: 'manual' });
    assert.equal(res.status, 302);
    const location = new URL(res.headers.get('location'));
    assert.equal(`${location.origin}${location.pathname}`, 'http://127.0.0.1:9876/callback');
    assert.deepEqual([...location.searchParams.keys()], ['jwt', 'email']);
    assert.equal(location.searchParams.get('email'), 'g@example.com');
    assert.equal(location.searchParams.get('jwt').split('.').length, 3);

    for (const query of ['provider=other&port=9876', 'provider=apple&port=0', 'provider=apple&port=abc', 'provider=apple']) {
      assert.equal((await fetch(`${svc.origin}/desktop-auth.html?${query}`)).status, 400, query);
    }
  });

  test('--auto-redirect sends the browser on at once', async () => {
    const auto = await startService(['--auto-redirect']);
    try {
      const res = await fetch(`${auto.origin}/desktop-auth.html?provider=apple&port=41234&v=5`, { redirect: 'manual' });
      assert.equal(res.status, 302);
      const location = new URL(res.headers.get('location'));
      assert.equal(location.host, '127.0.0.1:41234');
      assert.equal(location.searchParams.get('email'), 'apple.user@example.com');
    } finally {
      auto.child.kill('SIGTERM');
    }
  });

  test('canned replies and the remote home page', async () => {
    await fetch(`${svc.origin}/__next`, { method: 'POST', body: JSON.stringify({ path: '/api/auth/login', status: 200, body: '<html>oops</html>', contentType: 'text/html' }) });
    const res = await fetch(`${svc.origin}/api/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/json', Origin: 'korvane://localhost' }, body: '{}' });
    assert.equal(res.status, 200);
    assert.equal(await res.text(), '<html>oops</html>');
    assert.equal(res.headers.get('access-control-allow-origin'), 'korvane://localhost');
    const home = await fetch(`${svc.origin}/home-desktop.html`);
    assert.equal(home.status, 200);
    assert.match(await home.text(), /id="remoteHome"/);
  });

  test('pages of the test: a fixed reply per path, redirects, until reset; controls are not pages', async () => {
    const set = (page) => fetch(`${svc.origin}/__page`, { method: 'POST', body: JSON.stringify(page) });
    assert.equal((await set({ path: '/home-desktop.html', body: '<html>hostile</html>' })).status, 200);
    assert.equal((await set({ path: '/hop', status: 302, headers: { Location: 'korvane://localhost/index.html' } })).status, 200);
    for (const bad of [{ path: '/__log' }, { path: 'relative' }, {}]) {
      assert.equal((await set(bad)).status, 400, JSON.stringify(bad));
    }
    const home = await fetch(`${svc.origin}/home-desktop.html?page=2`);
    assert.deepEqual([home.status, await home.text()], [200, '<html>hostile</html>']);
    const hop = await fetch(`${svc.origin}/hop`, { redirect: 'manual' });
    assert.deepEqual([hop.status, hop.headers.get('location')], [302, 'korvane://localhost/index.html']);
    const log = await (await fetch(`${svc.origin}/__log`)).json();
    assert.deepEqual(log.map((e) => [e.path, e.query, e.status]),
      [['/home-desktop.html', { page: '2' }, 200], ['/hop', {}, 302]]);
    await fetch(`${svc.origin}/__reset`, { method: 'POST' });
    assert.match(await (await fetch(`${svc.origin}/home-desktop.html`)).text(), /id="remoteHome"/);
  });

  test('pages of the test with any status and headers; the log says whether credentials came', async () => {
    const set = (page) => fetch(`${svc.origin}/__page`, { method: 'POST', body: JSON.stringify(page) });
    await set({ path: '/expired', status: 401, headers: { 'WWW-Authenticate': 'Basic realm="r"', 'Content-Type': 'text/plain' }, body: 'again' });
    await set({ path: '/file.odt', headers: { 'Content-Disposition': 'attachment; filename="file.odt"' }, body: 'bytes' });
    const expired = await fetch(`${svc.origin}/expired?n=1`);
    assert.deepEqual([expired.status, expired.headers.get('www-authenticate'), expired.headers.get('content-type'), await expired.text()],
      [401, 'Basic realm="r"', 'text/plain', 'again']);
    await fetch(`${svc.origin}/expired?n=2`, { headers: { Authorization: 'Basic dTpw' } });
    const file = await fetch(`${svc.origin}/file.odt`);
    assert.equal(file.headers.get('content-disposition'), 'attachment; filename="file.odt"');
    const log = await (await fetch(`${svc.origin}/__log`)).json();
    assert.deepEqual(log.map((e) => [e.path, e.query, e.status, e.authorization]),
      [['/expired', { n: '1' }, 401, false], ['/expired', { n: '2' }, 401, true], ['/file.odt', {}, 200, false]]);
    assert.ok(!JSON.stringify(log).includes('dTpw'), 'the credentials themselves are not logged');
  });

  test('address, port and origins from arguments and environment; arguments win', () => {
    const { parseArgs } = require('./server.js');
    assert.deepEqual(
      (({ host, port, allowOrigins }) => ({ host, port, allowOrigins }))(parseArgs([], {})),
      { host: '127.0.0.1', port: 8787, allowOrigins: ['korvane://localhost'] });
    const env = { KORVANE_FAKE_HOST: '127.0.0.2', KORVANE_FAKE_PORT: '9001', KORVANE_FAKE_ALLOW_ORIGINS: 'http://a:1, http://b:2' };
    const fromEnv = parseArgs([], env);
    assert.deepEqual([fromEnv.host, fromEnv.port, fromEnv.allowOrigins], ['127.0.0.2', 9001, ['korvane://localhost', 'http://a:1', 'http://b:2']]);
    assert.equal(parseArgs(['--port', '9002'], env).port, 9002);
    for (const bad of [['--port', 'nope'], ['--port', '70000'], ['--port'], ['--bogus']]) {
      assert.throws(() => parseArgs(bad, {}), undefined, bad.join(' '));
    }
  });
});
