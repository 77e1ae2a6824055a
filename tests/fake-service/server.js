#!/usr/bin/env node
// Local stand-in for the Quillmere service: the authentication API, the browser sign-in page and the
// remote home page, with an in-memory account store and a request log that tests can read.
// Node's standard library only.
//
//   node tests/fake-service/server.js [--host 127.0.0.1] [--port 8787] [--allow-origin ORIGIN]...
//                                     [--log-file PATH] [--seed user:email:password]... [--auto-redirect]
//
// Test controls (not logged): GET /__log, /__accounts, /__sessions; POST /__reset, /__next (a canned
// reply for the next API request), /__page (a fixed reply for every GET of a path).
//
// Environment (arguments win): KORVANE_FAKE_HOST, KORVANE_FAKE_PORT, KORVANE_FAKE_ALLOW_ORIGINS
// (comma separated), KORVANE_FAKE_LOG, KORVANE_FAKE_SEED (comma separated), KORVANE_FAKE_AUTO_REDIRECT=1.
// Port 0 picks a free port. The first line on stdout is "listening on http://HOST:PORT".
'use strict';

const http = require('node:http');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { URL } = require('node:url');

const APP_ORIGIN = 'korvane://localhost';

function parseArgs(argv, env) {
  const opts = {
    host: env.KORVANE_FAKE_HOST || '127.0.0.1',
    port: env.KORVANE_FAKE_PORT !== undefined ? Number(env.KORVANE_FAKE_PORT) : 8787,
    allowOrigins: [APP_ORIGIN],
    logFile: env.KORVANE_FAKE_LOG || null,
    seeds: env.KORVANE_FAKE_SEED ? env.KORVANE_FAKE_SEED.split(',').filter(Boolean) : [],
    autoRedirect: env.KORVANE_FAKE_AUTO_REDIRECT === '1',
  };
  if (env.KORVANE_FAKE_ALLOW_ORIGINS) {
    opts.allowOrigins.push(...env.KORVANE_FAKE_ALLOW_ORIGINS.split(',').map((s) => s.trim()).filter(Boolean));
  }
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`missing value after ${arg}`);
      return argv[++i];
    };
    switch (arg) {
      case '--host': opts.host = value(); break;
      case '--port': opts.port = Number(value()); break;
      case '--allow-origin': opts.allowOrigins.push(value()); break;
      case '--log-file': opts.logFile = value(); break;
      case '--seed': opts.seeds.push(value()); break;
      case '--auto-redirect': opts.autoRedirect = true; break;
      case '--help':
        process.stdout.write('usage: server.js [--host H] [--port P] [--allow-origin O]... [--log-file F] ' +
          '[--seed user:email:password]... [--auto-redirect]\n');
        process.exit(0);
        break;
      default: throw new Error(`unknown argument ${arg}`);
    }
  }
  if (!Number.isInteger(opts.port) || opts.port < 0 || opts.port > 65535) throw new Error('bad port');
  return opts;
}

function base64url(buf) {
  return Buffer.from(buf).toString('base64').replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

class Service {
  constructor(opts) {
    this.opts = opts;
    this.signingKey = crypto.randomBytes(32);
    this.reset();
    for (const seed of opts.seeds) {
      const [username, email, password] = seed.split(':');
      if (username && email && password) this.addAccount(username, email, password);
    }
  }

  reset() {
    this.accounts = [];        // { id, username, email, password, provider }
    this.sessions = new Map(); // token -> { accountId, deviceId }
    this.resetCodes = new Map(); // email (lower case) -> code
    this.log = [];
    this.canned = [];          // queued replies: { path, status, body, contentType, delayMs }
    this.pages = new Map();    // path -> { status, headers, body }: what a GET of the path gets until reset
    this.nextId = 1;
  }

  addAccount(username, email, password, provider = null) {
    const account = { id: this.nextId++, username, email, password, provider };
    this.accounts.push(account);
    return account;
  }

  findByIdentifier(identifier) {
    const lower = String(identifier).toLowerCase();
    return this.accounts.find((a) => a.username === identifier || a.email.toLowerCase() === lower);
  }

  findByEmail(email) {
    const lower = String(email).toLowerCase();
    return this.accounts.find((a) => a.email.toLowerCase() === lower);
  }

  issueToken(account, deviceId) {
    const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const payload = base64url(JSON.stringify({
      sub: String(account.id), email: account.email, jti: crypto.randomUUID(), iat: Math.floor(Date.now() / 1000),
    }));
    const sig = base64url(crypto.createHmac('sha256', this.signingKey).update(`${header}.${payload}`).digest());
    const token = `${header}.${payload}.${sig}`;
    this.sessions.set(token, { accountId: account.id, deviceId: deviceId ?? null });
    return token;
  }

  // A sign-in is refused with ALREADY_LOGGED_IN while the account holds a session on another device.
  sessionOnOtherDevice(account, deviceId) {
    for (const s of this.sessions.values()) {
      if (s.accountId === account.id && s.deviceId && deviceId && s.deviceId !== deviceId) return true;
    }
    return false;
  }

  dropSessionsOf(accountId, deviceId) {
    for (const [token, s] of this.sessions) {
      if (s.accountId === accountId && s.deviceId === deviceId) this.sessions.delete(token);
    }
  }

  // ---- API handlers: each returns [status, body] ----
  login(body) {
    const { email, password, deviceId } = body;
    if (typeof email !== 'string' || typeof password !== 'string' || !email || !password) {
      return [400, { code: 'MISSING_FIELDS', message: 'Email and password are required.' }];
    }
    const account = this.findByIdentifier(email);
    if (!account || account.password !== password) {
      return [401, { code: 'INVALID_CREDENTIALS', message: 'Invalid username/email or password.' }];
    }
    if (this.sessionOnOtherDevice(account, deviceId)) {
      return [409, { code: 'ALREADY_LOGGED_IN', message: 'This account is already signed in on another device.' }];
    }
    this.dropSessionsOf(account.id, deviceId ?? null);
    const token = this.issueToken(account, deviceId);
    return [200, { token, id: account.id, username: account.username, email: account.email }];
  }

  register(body) {
    const { username, email, password } = body;
    if (![username, email, password].every((v) => typeof v === 'string' && v.length > 0)) {
      return [400, { message: 'All fields are required.' }];
    }
    if (!EMAIL_RE.test(email)) return [400, { message: 'Please enter a valid email address.' }];
    if (this.accounts.some((a) => a.username === username)) return [409, { message: 'Username already taken.' }];
    if (this.findByEmail(email)) return [409, { message: 'Email already registered.' }];
    const account = this.addAccount(username, email, password);
    return [201, { message: 'Account created.', id: account.id, username: account.username, email: account.email }];
  }

  logout(body) {
    const { token } = body;
    if (typeof token === 'string') this.sessions.delete(token);
    return [200, { message: 'Signed out.' }];
  }

  forgotPassword(body, entry) {
    const { email } = body;
    if (typeof email !== 'string' || !email) return [400, { message: 'Email is required.' }];
    const account = this.findByEmail(email);
    if (!account) return [404, { message: 'No account with that email.' }];
    const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
    this.resetCodes.set(account.email.toLowerCase(), code);
    entry.resetCode = code;
    return [200, { message: 'Code sent.' }];
  }

  resetPassword(body) {
    const { email, otp, newPassword } = body;
    if (![email, otp, newPassword].every((v) => typeof v === 'string' && v.length > 0)) {
      return [400, { message: 'All fields are required.' }];
    }
    const account = this.findByEmail(email);
    const code = account && this.resetCodes.get(account.email.toLowerCase());
    if (!code || code !== otp) return [400, { message: 'Invalid or expired code.' }];
    if (newPassword.length < 6) return [400, { message: 'Password too short.' }];
    account.password = newPassword;
    this.resetCodes.delete(account.email.toLowerCase());
    for (const [token, s] of this.sessions) if (s.accountId === account.id) this.sessions.delete(token);
    return [200, { message: 'Password updated.' }];
  }

  // The provider's sign-in, played: the e-mail chosen on the page gets an account of that provider.
  providerSignIn(provider, email) {
    let account = this.findByEmail(email);
    if (!account) {
      const base = email.split('@')[0].replace(/[^A-Za-z0-9]/g, '').slice(0, 8) || 'user';
      account = this.addAccount(`${base}${this.nextId}`.slice(0, 8), email, crypto.randomUUID(), provider);
    }
    return this.issueToken(account, null);
  }
}

const API = {
  '/api/auth/login': 'login',
  '/api/auth/register': 'register',
  '/api/auth/logout': 'logout',
  '/api/auth/forgot-password': 'forgotPassword',
  '/api/auth/reset-password': 'resetPassword',
};

const PROVIDERS = { google: 'Google', apple: 'Apple' };

function desktopAuthPage(provider, port, v) {
  const name = PROVIDERS[provider];
  const email = `${provider}.user@example.com`;
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Quillmere — Sign in with ${name}</title>
<style>body{font-family:sans-serif;background:#f3f5fa;display:flex;justify-content:center;padding-top:10vh}
form{background:#fff;padding:24px 28px;border-radius:12px;box-shadow:0 4px 20px #0002;width:340px}
input{width:100%;padding:8px;margin:8px 0 16px;box-sizing:border-box}button{width:100%;padding:10px}</style></head>
<body><form id="providerForm" method="get" action="/desktop-auth/continue">
<h1>Sign in with ${name}</h1>
<p>Choose the account to continue to Quillmere.</p>
<input type="hidden" name="provider" value="${escapeHtml(provider)}">
<input type="hidden" name="port" value="${escapeHtml(port)}">
<input type="hidden" name="v" value="${escapeHtml(v)}">
<label>E-mail <input id="providerEmail" name="email" type="email" value="${escapeHtml(email)}"></label>
<button id="providerContinue" type="submit">Continue</button>
</form></body></html>
`;
}

const HOME_PAGE = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Quillmere — Home</title>
<style>body{margin:0;font-family:sans-serif;background:#0b1730;color:#e8f0ff;padding:48px}
a{color:#00e5a0}</style></head>
<body><h1 id="remoteHome">Quillmere</h1><p>Your home page on the service.</p>
<p><a id="remoteNext" href="/home-desktop.html?page=2">Next page</a></p></body></html>
`;

function callbackUrl(port, token, email) {
  return `http://127.0.0.1:${port}/callback?jwt=${encodeURIComponent(token)}&email=${encodeURIComponent(email)}`;
}

function createServer(opts) {
  const service = new Service(opts);

  function record(entry) {
    service.log.push(entry);
    if (opts.logFile) fs.appendFile(opts.logFile, `${JSON.stringify(entry)}\n`, () => {});
  }

  function corsHeaders(origin) {
    if (!origin || !opts.allowOrigins.includes(origin)) return {};
    return {
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Allow-Methods': 'POST, OPTIONS',
      'Access-Control-Allow-Headers': 'Content-Type',
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    };
  }

  function send(res, status, headers, body) {
    res.writeHead(status, { 'Cache-Control': 'no-store', ...headers });
    res.end(body);
  }

  function sendJson(res, status, headers, value) {
    send(res, status, { 'Content-Type': 'application/json; charset=utf-8', ...headers }, JSON.stringify(value));
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url, 'http://fake.invalid');
      const origin = req.headers.origin;
      const entry = {
        time: new Date().toISOString(),
        method: req.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
        origin: origin ?? null,
        contentType: req.headers['content-type'] ?? null,
        authorization: req.headers.authorization !== undefined, // whether credentials came (not which)
        rawBody: raw,
      };
      const isControl = url.pathname.startsWith('/__');
      try {
        handle(req, res, url, origin, raw, entry, isControl);
      } catch (err) {
        entry.status = 500;
        sendJson(res, 500, corsHeaders(origin), { message: `Internal error: ${err.message}` });
      }
      if (!isControl) record(entry);
    });
  });

  function handle(req, res, url, origin, raw, entry, isControl) {
    const path = url.pathname;

    // ---- test controls ----
    if (isControl) {
      if (path === '/__log' && req.method === 'GET') return sendJson(res, 200, {}, service.log);
      if (path === '/__reset' && req.method === 'POST') { service.reset(); return sendJson(res, 200, {}, { ok: true }); }
      if (path === '/__next' && req.method === 'POST') {
        // Queue a canned reply for the next request to `path`: {path, status, body, contentType, delayMs}
        const c = JSON.parse(raw);
        service.canned.push(c);
        return sendJson(res, 200, {}, { ok: true });
      }
      if (path === '/__page' && req.method === 'POST') {
        // Serve a page of the test's own for every GET of `path` (the remote home page among
        // them): {path, status, headers, body}; a redirect is a 3xx status with a Location header.
        const p = JSON.parse(raw);
        if (typeof p.path !== 'string' || !p.path.startsWith('/') || p.path.startsWith('/__')) {
          return sendJson(res, 400, {}, { message: 'path must start with / and not be a control' });
        }
        service.pages.set(p.path, { status: p.status ?? 200, headers: p.headers ?? {}, body: p.body ?? '' });
        return sendJson(res, 200, {}, { ok: true });
      }
      if (path === '/__accounts' && req.method === 'GET') {
        return sendJson(res, 200, {}, service.accounts.map(({ password, ...rest }) => rest));
      }
      if (path === '/__sessions' && req.method === 'GET') {
        return sendJson(res, 200, {}, [...service.sessions].map(([token, s]) => ({ token, ...s })));
      }
      return sendJson(res, 404, {}, { message: 'no such control' });
    }

    const page = req.method === 'GET' ? service.pages.get(path) : undefined;
    if (page) {
      entry.status = page.status;
      return send(res, page.status, { 'Content-Type': 'text/html; charset=utf-8', ...page.headers }, page.body);
    }

    if (API[path]) {
      const cors = corsHeaders(origin);
      if (req.method === 'OPTIONS') {
        entry.preflight = true;
        entry.status = origin && cors['Access-Control-Allow-Origin'] ? 204 : 403;
        return send(res, entry.status, cors, '');
      }
      if (req.method !== 'POST') {
        entry.status = 405;
        return sendJson(res, 405, { ...cors, Allow: 'POST, OPTIONS' }, { message: 'Method not allowed.' });
      }
      try { entry.body = raw ? JSON.parse(raw) : null; } catch { entry.body = undefined; }
      const cannedIndex = service.canned.findIndex((c) => c.path === path || c.path === path.slice('/api/auth'.length));
      if (cannedIndex >= 0) {
        const [c] = service.canned.splice(cannedIndex, 1);
        entry.status = c.status ?? 200;
        entry.canned = true;
        const body = typeof c.body === 'string' ? c.body : JSON.stringify(c.body ?? null);
        const reply = () => send(res, entry.status, { 'Content-Type': c.contentType || 'application/json', ...cors }, body);
        if (c.delayMs) setTimeout(reply, c.delayMs); else reply();
        return undefined;
      }
      if (!entry.body || typeof entry.body !== 'object') {
        entry.status = 400;
        return sendJson(res, 400, cors, { message: 'Request body must be a JSON object.' });
      }
      const [status, body] = service[API[path]](entry.body, entry);
      entry.status = status;
      entry.reply = body;
      return sendJson(res, status, cors, body);
    }

    if (path === '/desktop-auth.html' && req.method === 'GET') {
      const provider = url.searchParams.get('provider');
      const port = Number(url.searchParams.get('port'));
      const v = url.searchParams.get('v') ?? '';
      if (!PROVIDERS[provider] || !Number.isInteger(port) || port < 1 || port > 65535) {
        entry.status = 400;
        return send(res, 400, { 'Content-Type': 'text/plain; charset=utf-8' }, 'Bad sign-in request.\n');
      }
      if (opts.autoRedirect) {
        const email = `${provider}.user@example.com`;
        const token = service.providerSignIn(provider, email);
        entry.status = 302;
        entry.jwt = token;
        entry.email = email;
        return send(res, 302, { Location: callbackUrl(port, token, email) }, '');
      }
      entry.status = 200;
      return send(res, 200, { 'Content-Type': 'text/html; charset=utf-8' }, desktopAuthPage(provider, port, v));
    }

    if (path === '/desktop-auth/continue' && req.method === 'GET') {
      const provider = url.searchParams.get('provider');
      const port = Number(url.searchParams.get('port'));
      const email = (url.searchParams.get('email') ?? '').trim();
      if (!PROVIDERS[provider] || !Number.isInteger(port) || port < 1 || port > 65535 || !EMAIL_RE.test(email)) {
        entry.status = 400;
        return send(res, 400, { 'Content-Type': 'text/plain; charset=utf-8' }, 'Bad sign-in request.\n');
      }
      const token = service.providerSignIn(provider, email);
      entry.status = 302;
      entry.jwt = token;
      entry.email = email;
      return send(res, 302, { Location: callbackUrl(port, token, email) }, '');
    }

    if (path === '/home-desktop.html' && req.method === 'GET') {
      entry.status = 200;
      return send(res, 200, { 'Content-Type': 'text/html; charset=utf-8' }, HOME_PAGE);
    }

    entry.status = 404;
    return send(res, 404, { 'Content-Type': 'text/plain; charset=utf-8' }, 'Not found.\n');
  }

  server.service = service;
  return server;
}

function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2), process.env);
  } catch (err) {
    process.stderr.write(`fake-service: ${err.message}\n`);
    process.exit(2);
  }
  const server = createServer(opts);
  server.on('error', (err) => {
    process.stderr.write(`fake-service: ${err.message}\n`);
    process.exit(1);
  });
  server.listen(opts.port, opts.host, () => {
    const { address, port } = server.address();
    process.stdout.write(`listening on http://${address}:${port}\n`);
  });
  const stop = () => { server.close(() => process.exit(0)); server.closeAllConnections(); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (require.main === module) main();

module.exports = { createServer, parseArgs };
