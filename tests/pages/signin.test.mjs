// The sign-in and create-account page against the stand-in service.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  Harness, fill, storage, toastState, waitForToast, waitForPath, holdRequests, expectToastFor,
} from './lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());
beforeEach(() => h.resetService());

const openIndex = (options) => h.open('index.html', options);

const REGISTER_OK = { signUpUsername: 'alice1', signUpEmail: 'alice@example.com', signUpPassword: 'secret1', signUpConfirmPw: 'secret1' };

describe('sign-in form', () => {
  it('refuses empty fields before sending anything', async () => {
    const cases = [
      ['', 'secret1'],
      ['   ', 'secret1'],
      ['alice1', ''],
      ['', ''],
    ];
    const { page, context } = await openIndex({ clock: true });
    for (const [identifier, password] of cases) {
      await fill(page, { signInEmail: identifier, signInPassword: password });
      await page.click('#loginBtn');
      await expectToastFor(assert, page, 'Please fill in all fields.', 'error', 3500);
    }
    assert.equal(h.apiLog('login').length, 0);
    await context.close();
  });

  it('sends the trimmed identifier and the password as typed, keys in order', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', ' pass word ');
    const { page, context } = await openIndex();
    await fill(page, { signInEmail: '  alice1\t', signInPassword: ' pass word ' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    const [req] = h.apiLog('login');
    assert.equal(req.contentType, 'application/json');
    assert.equal(req.origin, h.pageOrigin);
    const { deviceId } = await storage(page);
    assert.match(deviceId, /^desktop-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    assert.equal(req.rawBody, JSON.stringify({ email: 'alice1', password: ' pass word ', deviceId, deviceInfo: null }));
    await context.close();
  });

  it('a password of spaces only is sent as typed', async () => {
    const { page, context } = await openIndex();
    await fill(page, { signInEmail: 'alice1', signInPassword: '   ' });
    await page.click('#loginBtn');
    await waitForToast(page, 'Invalid username/email or password.');
    assert.equal(h.apiLog('login')[0].body.password, '   ');
    await context.close();
  });

  it('stores the session with the typed identifier and goes home; the token is never stored in clear', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    const { page, context } = await openIndex();
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    const token = h.apiLog('login')[0].reply.token;
    const kept = await storage(page);
    assert.equal(kept.email, 'alice1');
    assert.equal(kept.user, '{"id":1,"username":"alice1","email":"alice@example.com"}');
    assert.ok(kept.token && !kept.token.includes(token), 'raw stored token must not contain the token');
    for (const part of token.split('.')) assert.ok(!kept.token.includes(part));
    assert.ok(!JSON.stringify(kept).includes(token));

    // a reload keeps the session; the sign-in page goes straight home, without a toast
    await page.reload();
    await page.waitForTimeout(300);
    assert.equal(new URL(page.url()).pathname, '/home.html');
    await page.goto(h.url('index.html'));
    await waitForPath(page, 'home.html');
    assert.equal(await page.evaluate(() => document.getElementById('toast')), null);
    await context.close();
  });

  it('a session is only ever in sealed form: a damaged value or a lost key reads as no session', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    const damage = {
      'plain text token': () => localStorage.setItem('token', 'eyJhbGciOi.plain.token'),
      'bad base64': () => localStorage.setItem('token', 'v1.@@@.###'),
      'short iv': () => localStorage.setItem('token', 'v1.AAAA.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'),
      'flipped ciphertext': () => {
        const [v, iv, ct] = localStorage.getItem('token').split('.');
        localStorage.setItem('token', [v, iv, (ct[0] === 'A' ? 'B' : 'A') + ct.slice(1)].join('.'));
      },
      'lost key': () => new Promise((resolve) => { const r = indexedDB.deleteDatabase('korvane-session'); r.onsuccess = r.onerror = resolve; }),
      'empty object store': () => new Promise((resolve) => {
        const r = indexedDB.open('korvane-session', 1);
        r.onsuccess = () => { const tx = r.result.transaction('keys', 'readwrite'); tx.objectStore('keys').clear(); tx.oncomplete = () => { r.result.close(); resolve(); }; };
      }),
    };
    for (const [name, fn] of Object.entries(damage)) {
      h.resetService();
      h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
      const { page, context } = await openIndex();
      await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
      await page.click('#loginBtn');
      await waitForPath(page, 'home.html');
      await page.evaluate(fn);
      await page.goto(h.url('home.html'));
      await waitForPath(page, 'index.html');
      await page.waitForTimeout(200);
      assert.equal(new URL(page.url()).pathname, '/index.html', name);
      assert.deepEqual(page.pageErrors, [], name);
      // signing in again works over the damaged state
      await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
      await page.click('#loginBtn');
      await waitForPath(page, 'home.html');
      await context.close();
    }
  });

  it('two sign-ins in a row overwrite the stored session', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    h.fake.addAccount('bobby2', 'bob@example.com', 'secret2');
    const { page, context } = await openIndex();
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    const reloaded = page.waitForEvent('load');
    await page.evaluate(() => { import('./auth.js').then((m) => m.loginWithEmail('bob@example.com', 'secret2')); });
    await reloaded;
    const kept = await storage(page);
    assert.equal(kept.email, 'bob@example.com');
    assert.equal(kept.user, '{"id":2,"username":"bobby2","email":"bob@example.com"}');
    assert.equal(await page.evaluate(async () => (await import('./auth.js')).getToken()), h.apiLog('login')[1].reply.token);
    await context.close();
  });
});

describe('create-account form', () => {
  const checks = [
    // [fields, expected message]: checks run in this order and stop at the first failure
    [{ ...REGISTER_OK, signUpUsername: '' }, 'Please fill in all fields.'],
    [{ ...REGISTER_OK, signUpUsername: '     ' }, 'Please fill in all fields.'],
    [{ ...REGISTER_OK, signUpEmail: '  ' }, 'Please fill in all fields.'],
    [{ ...REGISTER_OK, signUpPassword: '' }, 'Please fill in all fields.'],
    [{ ...REGISTER_OK, signUpConfirmPw: '' }, 'Please fill in all fields.'],
    [{ ...REGISTER_OK, signUpUsername: 'abcd', signUpPassword: '1', signUpConfirmPw: '2' }, 'Username must be 5-8 characters.'],
    [{ ...REGISTER_OK, signUpUsername: ' abcd  ' }, 'Username must be 5-8 characters.'],
    [{ ...REGISTER_OK, signUpPassword: '12345', signUpConfirmPw: '54321' }, 'Password must be at least 6 characters.'],
    [{ ...REGISTER_OK, signUpPassword: '12345', signUpConfirmPw: '12345' }, 'Password must be at least 6 characters.'],
    [{ ...REGISTER_OK, signUpPassword: '123456', signUpConfirmPw: '1234567' }, 'Passwords do not match.'],
    [{ ...REGISTER_OK, signUpPassword: 'secret1 ', signUpConfirmPw: 'secret1' }, 'Passwords do not match.'],
  ];
  it('checks in order, each an error toast for 3500 ms, nothing sent', async () => {
    const { page, context } = await openIndex({ clock: true });
    await page.click('#signUp');
    for (const [fields, message] of checks) {
      await fill(page, fields);
      await page.click('#signupBtn');
      await expectToastFor(assert, page, message, 'error', 3500);
    }
    assert.equal(h.apiLog('register').length, 0);
    await context.close();
  });

  it('sends trimmed user name and address, passwords as typed, keys in order; keeps no session', async () => {
    const { page, context } = await openIndex();
    await page.click('#signUp');
    // six letters with a space each side fit the 8-character field and pass as the six letters
    await fill(page, { signUpUsername: ' abcdef ', signUpEmail: '  abc@example.com ', signUpPassword: ' pw pw ', signUpConfirmPw: ' pw pw ' });
    await page.click('#signupBtn');
    await waitForToast(page, 'Account created! Please log in.');
    const [req] = h.apiLog('register');
    const { deviceId } = await storage(page);
    assert.equal(req.rawBody, JSON.stringify({ username: 'abcdef', email: 'abc@example.com', password: ' pw pw ', deviceId, deviceInfo: null }));
    assert.equal((await toastState(page)).classes, 'show success');
    const kept = await storage(page);
    assert.deepEqual(Object.keys(kept).sort(), ['deviceId']);
    assert.equal(await page.$eval('#container', (c) => c.classList.contains('right-panel-active')), false);
    assert.deepEqual(await page.$eval('#signupBtn', (b) => [b.disabled, b.textContent]), [false, 'Create']);
    await page.goto(h.url('home.html'));
    await waitForPath(page, 'index.html');
    await context.close();
  });

  it('user name lengths count UTF-16 code units', async () => {
    const { page, context } = await openIndex();
    await page.click('#signUp');
    await fill(page, { ...REGISTER_OK, signUpUsername: '😀😀ab' }); // 4 characters, 6 code units
    await page.click('#signupBtn');
    await waitForToast(page, 'Account created! Please log in.');
    assert.equal(h.apiLog('register')[0].body.username, '😀😀ab');
    await context.close();
  });

  it('field limits: 8 for the user name, 20 for the create-account passwords, none for the sign-in password', async () => {
    const { page, context } = await openIndex();
    const long = 'x'.repeat(30);
    await page.click('#signUp');
    for (const [id, limit] of [['signUpUsername', 8], ['signUpPassword', 20], ['signUpConfirmPw', 20]]) {
      await page.locator(`#${id}`).pressSequentially(long);
      assert.equal((await page.inputValue(`#${id}`)).length, limit, id);
    }
    await page.click('#signIn');
    await page.locator('#signInPassword').pressSequentially(long);
    assert.equal((await page.inputValue('#signInPassword')).length, 30);
    await context.close();
  });
});

describe('page behaviour', () => {
  it('busy state: a spinner, one request per button, the other form still usable', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    const { page, context } = await openIndex();
    h.cannedReply('login', { status: 401, body: { message: 'Nope.' } });
    const release = await holdRequests(context, h.serviceOrigin, 'login');
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    assert.deepEqual(await page.$eval('#loginBtn', (b) => [b.disabled, b.innerHTML]), [true, '<span class="spinner"></span>']);
    await page.$eval('#loginBtn', (b) => b.click());
    // switching panels keeps the button busy; the create button still acts
    const press = (id) => page.$eval(id, (b) => b.click());
    await press('#signUp');
    await press('#signupBtn');
    await waitForToast(page, 'Please fill in all fields.');
    await press('#signIn');
    assert.equal(await page.$eval('#loginBtn', (b) => b.disabled), true);
    release();
    await waitForToast(page, 'Nope.');
    assert.deepEqual(await page.$eval('#loginBtn', (b) => [b.disabled, b.innerHTML]), [false, 'Login']);
    assert.equal(h.apiLog('login').length, 1);
    assert.deepEqual(await page.$eval('#signInEmail', (i) => i.value), 'alice1');
    await context.close();
  });

  it('Enter in any field does nothing', async () => {
    const { page, context } = await openIndex();
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    for (const id of ['signInEmail', 'signInPassword']) await page.press(`#${id}`, 'Enter');
    await page.click('#signUp');
    await fill(page, REGISTER_OK);
    for (const id of Object.keys(REGISTER_OK)) await page.press(`#${id}`, 'Enter');
    await page.waitForTimeout(300);
    assert.equal(h.log().filter((e) => e.path.startsWith('/api/')).length, 0);
    assert.equal(page.url(), h.url('index.html'));
    assert.equal(await page.evaluate(() => document.getElementById('toast').className), '');
    await context.close();
  });

  it('panel switch: four controls, idempotent, fields kept', async () => {
    const { page, context } = await openIndex({ context: { viewport: { width: 700, height: 660 } } });
    const active = () => page.$eval('#container', (c) => c.classList.contains('right-panel-active'));
    const displayed = () => page.evaluate(() => ['.sign-in-container', '.sign-up-container', '.overlay-container', '.mobile-switch']
      .map((s) => getComputedStyle(document.querySelector(s)).display !== 'none'));
    await page.fill('#signInEmail', 'kept');
    // narrow layout: only the active form, the switch lines, no switch panel
    assert.deepEqual(await displayed(), [true, false, false, true]);
    await page.click('#mobileGoSignUpBtn');
    assert.equal(await active(), true);
    assert.deepEqual(await displayed(), [false, true, false, true]);
    await page.click('#mobileGoSignInBtn');
    assert.equal(await active(), false);
    assert.equal(page.url(), h.url('index.html'), 'the switch links do not navigate');
    await page.setViewportSize({ width: 1280, height: 660 });
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.mobile-switch')).display), 'none');
    for (const [control, expected] of [['#signUp', true], ['#signUp', true], ['#signIn', false], ['#signIn', false]]) {
      await page.$eval(control, (b) => b.click());
      assert.equal(await active(), expected, control);
    }
    assert.equal(await page.inputValue('#signInEmail'), 'kept');
    await context.close();
  });

  it('eye buttons flip their own field and icon', async () => {
    const { page, context } = await openIndex();
    const pairs = [['toggleSignInPw', 'signInPassword'], ['toggleSignUpPw', 'signUpPassword'], ['toggleSignUpConfirmPw', 'signUpConfirmPw']];
    const state = () => page.evaluate((p) => p.map(([b, f]) => [document.getElementById(f).type, document.getElementById(b).innerHTML]), pairs);
    const hidden = ['password', '<i class="fas fa-eye"></i>'];
    const shown = ['text', '<i class="fas fa-eye-slash"></i>'];
    assert.deepEqual(await state(), [hidden, hidden, hidden]);
    await page.$eval('#toggleSignUpPw', (b) => b.click());
    assert.deepEqual(await state(), [hidden, shown, hidden]);
    await page.click('#toggleSignInPw');
    await page.$eval('#toggleSignUpConfirmPw', (b) => b.click());
    assert.deepEqual(await state(), [shown, shown, shown]);
    await page.$eval('#toggleSignUpPw', (b) => b.click());
    assert.deepEqual(await state(), [shown, hidden, shown]);
    await context.close();
  });

  it('a stored session goes straight to home.html at load', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    const { page, context } = await openIndex();
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    const fresh = await context.newPage();
    await fresh.goto(h.url('index.html'));
    await waitForPath(fresh, 'home.html');
    await context.close();
  });

  it('the device identifier is made once and survives sign-out', async () => {
    h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
    const { page, context } = await openIndex();
    assert.equal((await storage(page)).deviceId, undefined, 'made on first need only');
    await page.click('#signUp');
    await fill(page, { ...REGISTER_OK, signUpUsername: 'bobby2', signUpEmail: 'bob@example.com' });
    await page.click('#signupBtn');
    await waitForToast(page, 'Account created! Please log in.');
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    await page.click('#logoutBtn');
    await page.click('#confirmLogoutBtn');
    await waitForPath(page, 'index.html');
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    const ids = [...h.apiLog('register'), ...h.apiLog('login')].map((e) => e.body.deviceId);
    assert.equal(ids.length, 3);
    assert.equal(new Set(ids).size, 1);
    assert.equal((await storage(page)).deviceId, ids[0]);
    await context.close();
  });

  it('upper-case labels and the public style sheets in order', async () => {
    const { page, context } = await openIndex();
    const sheets = await page.$$eval('link[rel=stylesheet]', (l) => l.map((e) => e.getAttribute('href')));
    assert.deepEqual(sheets, ['https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.5.2/css/all.min.css', 'styles.css', 'loginstyle.css']);
    const looks = await page.evaluate(() => ['loginBtn', 'signupBtn', 'signIn', 'signUp', 'modalOpenBtn', 'modalCopyBtn', 'modalCancelBtn']
      .map((id) => getComputedStyle(document.getElementById(id)).textTransform));
    assert.deepEqual(new Set(looks), new Set(['uppercase']));
    assert.equal(await page.$eval('#loginBtn', (b) => b.textContent), 'Login');
    const card = await page.$eval('#container', (c) => { const r = c.getBoundingClientRect(); return [r.width, r.height]; });
    assert.deepEqual(card.map(Math.round), [1024, 528]);
    await context.close();
  });
});
