// The sign-in page's failed replies: service texts, fallbacks, replies that are no JSON, no network.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  Harness, fill, storage, toastState, waitForToast, waitForPath, expectToastFor,
} from './lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());
beforeEach(() => h.resetService());

const openIndex = (options) => h.open('index.html', options);

const REGISTER_OK = { signUpUsername: 'alice1', signUpEmail: 'alice@example.com', signUpPassword: 'secret1', signUpConfirmPw: 'secret1' };

describe('failed replies', () => {
  const cases = [
    // [endpoint, canned reply, expected message]
    ['login', { status: 401, body: { code: 'INVALID_CREDENTIALS' } }, 'Invalid credentials.'],
    ['login', { status: 401, body: {} }, 'Invalid credentials.'],
    ['login', { status: 403, body: { code: 'X', message: '' } }, 'Invalid credentials.'],
    ['login', { status: 423, body: { message: 'Account locked.' } }, 'Account locked.'],
    ['login', { status: 409, body: { code: 'ALREADY_LOGGED_IN', message: 'Already signed in elsewhere.' } }, 'Already signed in elsewhere.'],
    ['login', { status: 409, body: { code: 'ALREADY_LOGGED_IN' } }, 'This account is already signed in on another device.'],
    ['login', { status: 200, body: '<!DOCTYPE html><html>ok</html>', contentType: 'text/html' }, /JSON/],
    ['login', { status: 502, body: '' }, /JSON/],
    ['register', { status: 400, body: {} }, 'Could not create account.'],
    ['register', { status: 409, body: { message: 'Email already registered.' } }, 'Email already registered.'],
    ['register', { status: 201, body: 'created', contentType: 'text/plain' }, /JSON/],
  ];
  for (const [endpoint, reply, expected] of cases) {
    it(`${endpoint}: ${reply.status} ${JSON.stringify(reply.body)}`, async () => {
      const { page, context } = await openIndex({ clock: true });
      h.cannedReply(endpoint, reply);
      let button;
      if (endpoint === 'login') {
        await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
        button = '#loginBtn';
      } else {
        await page.click('#signUp');
        await fill(page, REGISTER_OK);
        button = '#signupBtn';
      }
      await page.click(button);
      await page.waitForFunction(() => document.getElementById('toast').className === 'error');
      const { text } = await toastState(page);
      if (expected instanceof RegExp) assert.match(text, expected); else assert.equal(text, expected);
      await expectToastFor(assert, page, text, 'error', 5000);
      assert.deepEqual(await page.$eval(button, (b) => [b.disabled, b.innerHTML]), [false, endpoint === 'login' ? 'Login' : 'Create']);
      const kept = await storage(page);
      assert.equal(kept.token, undefined);
      assert.equal(kept.email, undefined);
      assert.equal(new URL(page.url()).pathname, '/index.html');
      await context.close();
    });
  }

  it('ALREADY_LOGGED_IN from the service when the account is signed in on another device', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    const first = await openIndex();
    await fill(first.page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await first.page.click('#loginBtn');
    await waitForPath(first.page, 'home.html');
    const second = await openIndex();
    await fill(second.page, { signInEmail: 'alice@example.com', signInPassword: 'secret1' });
    await second.page.click('#loginBtn');
    await waitForToast(second.page, 'This account is already signed in on another device.');
    const [a, b] = h.apiLog('login');
    assert.notEqual(a.body.deviceId, b.body.deviceId);
    assert.equal(b.reply.code, 'ALREADY_LOGGED_IN');
    await first.context.close();
    await second.context.close();
  });

  it('an unreachable service fails with the browser\'s own text', async () => {
    const { page, context } = await openIndex();
    await context.route(`${h.serviceOrigin}/**`, (route) => route.abort('connectionrefused'));
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForToast(page, 'Failed to fetch');
    await page.click('#signUp');
    await fill(page, REGISTER_OK);
    await page.click('#signupBtn');
    await page.waitForFunction(() => document.getElementById('signupBtn').textContent === 'Create' && !document.getElementById('signupBtn').disabled);
    assert.equal((await toastState(page)).text, 'Failed to fetch');
    await context.close();
  });
});

