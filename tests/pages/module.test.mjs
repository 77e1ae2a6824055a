// The shared page module on small test pages, and the two catalogue files that no page loads.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  Harness, fill, storage, toastState, waitForPath, installBridge, installClock, pauseClock, expectToastFor,
} from './lib/harness.mjs';

const h = new Harness();
before(async () => {
  await h.start();
  const page = (body) => `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="stylesheet" href="styles.css"></head>
<body>${body}<script type="module">import * as m from './auth.js'; window.auth = m; window.authReady = true;</script></body></html>`;
  h.addPage('/module-bare.html', page(''));
  h.addPage('/module-stars.html', page('<canvas id="starfield"></canvas>'));
  h.addPage('/greet.html', `<!DOCTYPE html><html><head><meta charset="utf-8"><script src="main.js"></script></head><body>
<form id="greet-form"><input id="greet-input"><button type="submit">Greet</button></form><p id="greet-msg"></p></body></html>`);
});
after(() => h.stop());
beforeEach(() => h.resetService());

const openModulePage = (file, { clock = false, init } = {}) => h.open(file, {
  clock,
  prepare: init && ((context) => context.addInitScript(init)),
  ready: () => window.authReady,
});

describe('toast', () => {
  it('is created on a page without one, and an info toast has the base look', async () => {
    const { page, context } = await openModulePage('module-bare.html', { clock: true });
    assert.equal(await page.$('#toast'), null);
    await page.evaluate(() => window.auth.showToast('<b>plain</b> text'));
    await expectToastFor(assert, page, '<b>plain</b> text', 'info', 3500);
    assert.equal(await page.$$eval('#toast b', (b) => b.length), 0, 'message is plain text');
    assert.equal(await page.evaluate(() => document.getElementById('toast').parentElement === document.body), true);
    const colours = async (type) => {
      await page.evaluate((t) => window.auth.showToast('x', t), type);
      await page.clock.runFor(20);
      return page.$eval('#toast', (t) => [getComputedStyle(t).backgroundColor, getComputedStyle(t).borderTopColor]);
    };
    assert.deepEqual(await colours('info'), ['rgb(12, 26, 54)', 'rgba(255, 255, 255, 0.1)']);
    assert.deepEqual(await colours('error'), ['rgba(30, 0, 0, 0.85)', 'rgba(244, 67, 54, 0.4)']);
    assert.deepEqual(await colours('success'), ['rgba(0, 30, 20, 0.85)', 'rgba(0, 229, 160, 0.4)']);
    await context.close();
  });

  it('a second message replaces the first at once and keeps its own full duration', async () => {
    const { page, context } = await openModulePage('module-bare.html', { clock: true });
    await page.evaluate(() => window.auth.showToast('first', 'error', 3500));
    await page.clock.runFor(2000);
    await page.evaluate(() => window.auth.showToast('second', 'success', 5000));
    assert.deepEqual(await toastState(page), { text: 'second', classes: 'success' }, 'replaced at once, slides in again');
    await expectToastFor(assert, page, 'second', 'success', 5000);
    await context.close();
  });

  it('sits at the bottom centre, one line, at most 90vw', async () => {
    const { page, context } = await openModulePage('module-bare.html', { clock: true });
    await page.evaluate(() => window.auth.showToast('A very long message '.repeat(20), 'error'));
    await page.clock.runFor(1000);
    const box = await page.$eval('#toast', (t) => { const r = t.getBoundingClientRect(); return { bottom: r.bottom, centre: r.x + r.width / 2, width: r.width, height: r.height }; });
    assert.equal(Math.round(box.bottom), 660 - 24);
    assert.equal(Math.round(box.centre), 640);
    assert.equal(Math.round(box.width), 1152);
    assert.ok(box.height < 60, 'one line');
    await context.close();
  });
});

describe('star background', () => {
  it('fills the window and follows its size; a page without the canvas is left alone', async () => {
    const { page, context } = await openModulePage('module-stars.html');
    await page.evaluate(() => window.auth.initStarfield());
    const size = () => page.$eval('#starfield', (c) => [c.width, c.height]);
    assert.deepEqual(await size(), [1280, 660]);
    await page.setViewportSize({ width: 900, height: 500 });
    await page.waitForFunction(() => document.getElementById('starfield').width === 900);
    assert.deepEqual(await size(), [900, 500]);
    // something is drawn in the star colour
    await page.waitForTimeout(200);
    const lit = await page.$eval('#starfield', (c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let best = null;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && (!best || d[i + 3] > best[3])) best = [d[i], d[i + 1], d[i + 2], d[i + 3]];
      return best;
    });
    assert.ok(lit, 'stars are drawn');
    // the strongest pixel carries the star colour (within the rounding of premultiplied alpha)
    [180, 200, 255].forEach((v, i) => assert.ok(Math.abs(lit[i] - v) <= 8, `${lit}`));
    const bare = await openModulePage('module-bare.html');
    await bare.page.evaluate(() => window.auth.initStarfield());
    assert.deepEqual(bare.page.pageErrors, []);
    await bare.context.close();
    await context.close();
  });
});

describe('session storage', () => {
  it('user record keeps id, username, email in order; missing fields are left out, nulls kept', async () => {
    const { page, context } = await openModulePage('module-bare.html');
    const cases = [
      [{ token: 't', id: 7, username: 'u', email: 'e@x' }, '{"id":7,"username":"u","email":"e@x"}'],
      [{ token: 't', email: 'e@x', username: 'u', id: 7 }, '{"id":7,"username":"u","email":"e@x"}'],
      [{ token: 't', id: null, username: null, email: 'e@x' }, '{"id":null,"username":null,"email":"e@x"}'],
      [{ token: 't', email: 'e@x' }, '{"email":"e@x"}'],
    ];
    for (const [data, user] of cases) {
      await page.evaluate((d) => window.auth.saveAuth(d, 'typed-id'), data);
      const kept = await storage(page);
      assert.equal(kept.user, user);
      assert.equal(kept.email, 'typed-id');
      assert.equal(await page.evaluate(() => window.auth.getToken()), 't');
    }
    assert.equal(await page.evaluate(() => window.auth.checkAutoLogin()), true);
    await waitForPath(page, 'home.html');
    await context.close();
  });

  it('without a working key store the token is not kept at all, never in clear, and saveAuth says so', async () => {
    const { page, context } = await openModulePage('module-bare.html', {
      init: () => { Object.defineProperty(window, 'indexedDB', { value: undefined }); },
    });
    const outcome = await page.evaluate(() => window.auth.saveAuth({ token: 'secret-token', id: 1, username: 'u', email: 'e' }, 'u')
      .then(() => 'kept', (err) => err.message));
    assert.equal(outcome, 'Your sign-in could not be kept on this device.');
    const kept = await storage(page);
    assert.equal(kept.token, undefined);
    assert.ok(!JSON.stringify(kept).includes('secret-token'));
    assert.equal(await page.evaluate(() => window.auth.getToken()), null);
    assert.equal(await page.evaluate(() => window.auth.checkAutoLogin()), false);
    await context.close();
  });

  it('clearAuth removes the session and keeps the device identifier', async () => {
    const { page, context } = await openModulePage('module-bare.html');
    await page.evaluate(() => { localStorage.setItem('deviceId', 'desktop-x'); return window.auth.saveAuth({ token: 't', id: 1, username: 'u', email: 'e' }, 'u'); });
    await page.evaluate(() => window.auth.clearAuth());
    assert.deepEqual(await storage(page), { deviceId: 'desktop-x' });
    assert.equal(await page.evaluate(() => window.auth.getEmail()), null);
    await context.close();
  });

  it('the device identifier falls back to base-36 pieces without crypto.randomUUID', async () => {
    const { page, context } = await openModulePage('module-bare.html', {
      init: () => { Object.defineProperty(Crypto.prototype, 'randomUUID', { value: undefined }); },
    });
    await page.evaluate(() => window.auth.signupWithEmail('abcde', 'a@example.com', 'secret1'));
    const { deviceId } = await storage(page);
    assert.match(deviceId, /^desktop-[0-9a-z]{1,26}$/);
    assert.equal(h.apiLog('register')[0].body.deviceId, deviceId);
    await context.close();
  });
});

describe('catalogue leftovers', () => {
  it('main.js sends greet with the input text and shows the reply', async () => {
    const { page, context } = await h.newPage();
    const calls = await installBridge(context, (cmd, args) => ({ value: `Hello, ${args.name}! You've been greeted from the core!` }));
    await page.goto(h.url('greet.html'));
    await page.fill('#greet-input', 'Ada');
    await page.press('#greet-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('greet-msg').textContent !== '');
    assert.deepEqual(calls, [{ cmd: 'greet', args: { name: 'Ada' } }]);
    assert.equal(await page.textContent('#greet-msg'), "Hello, Ada! You've been greeted from the core!");
    assert.equal(new URL(page.url()).pathname, '/greet.html', 'the form does not submit');
    await context.close();
  });

  const checks = [
    [{ signUpUsername: '' }, 'Please fill in all fields.'],
    [{ signUpUsername: ' abcd ' }, 'Username must be 5-8 characters.'],
    [{ signUpPassword: '12345', signUpConfirmPw: '54321' }, 'Password must be at least 6 characters.'],
    [{ signUpConfirmPw: 'secret2' }, 'Passwords do not match.'],
  ];
  it('signup.html.bak: the create-account checks, then an account on the service', async () => {
    const { page, context } = await h.newPage();
    await installClock(page);
    await page.goto(h.url('signup.html.bak'));
    await pauseClock(page);
    const ok = { signUpUsername: 'dave01', signUpEmail: ' dave@example.com ', signUpPassword: 'secret1', signUpConfirmPw: 'secret1' };
    for (const [change, message] of checks) {
      await fill(page, { ...ok, ...change });
      await page.click('#signupBtn');
      await expectToastFor(assert, page, message, 'error', 3500);
    }
    assert.equal(h.apiLog('register').length, 0);
    await fill(page, ok);
    await page.click('#signupBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Account created! Please log in.');
    const [req] = h.apiLog('register');
    assert.equal(req.rawBody, JSON.stringify({ username: 'dave01', email: 'dave@example.com', password: 'secret1', deviceId: (await storage(page)).deviceId, deviceInfo: null }));
    assert.equal(req.status, 201);
    await page.clock.runFor(2000);
    await waitForPath(page, 'index.html');
    await context.close();
  });
});
