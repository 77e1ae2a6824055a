// The password reset page: its two steps against the stand-in service.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  Harness, fill, toastState, waitForPath, holdRequests, expectToastFor,
} from './lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());
beforeEach(() => {
  h.resetService();
  h.fake.addAccount('carol1', 'carol@example.com', 'oldpass1');
});

const openReset = ({ clock = true } = {}) => h.open('forgot-password.html', { clock });

const steps = (page) => page.evaluate(() => ['step1', 'step2'].map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
const toastText = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
const lastCode = () => h.apiLog('forgot-password').filter((e) => e.resetCode).at(-1).resetCode;

// Passes the first step with the real service and returns the page on the second step.
async function onStepTwo(options) {
  const r = await openReset(options);
  await r.page.fill('#email', '  carol@example.com ');
  await r.page.click('#sendOtpBtn');
  await r.page.waitForFunction(() => getComputedStyle(document.getElementById('step2')).display !== 'none');
  return r;
}

describe('code request step', () => {
  it('an empty address is refused on the page', async () => {
    const { page, context } = await openReset();
    assert.deepEqual(await steps(page), [true, false]);
    for (const value of ['', '    ']) {
      await page.fill('#email', value);
      await page.click('#sendOtpBtn');
      await expectToastFor(assert, page, 'Please enter your email.', 'error', 3500);
    }
    assert.equal(h.apiLog('forgot-password').length, 0);
    await context.close();
  });

  it('sends the trimmed address, then shows the second step', async () => {
    const { page, context } = await openReset();
    await page.fill('#email', '  carol@example.com ');
    await page.click('#sendOtpBtn');
    await toastText(page, 'OTP sent! Check your email.');
    await expectToastFor(assert, page, 'OTP sent! Check your email.', 'success', 3500);
    const [req] = h.apiLog('forgot-password');
    assert.equal(req.rawBody, '{"email":"carol@example.com"}');
    assert.equal(req.contentType, 'application/json');
    assert.deepEqual(await steps(page), [false, true]);
    assert.deepEqual(await page.$eval('#sendOtpBtn', (b) => [b.disabled, b.textContent]), [false, 'SEND CODE']);
    await context.close();
  });

  const failures = [
    ['no such account (the service\'s message)', null, 'No account with that email.'],
    ['refused without a message', { status: 400, body: {} }, 'Failed to send code.'],
    ['an answer that is no JSON, status 200', { status: 200, body: '<html></html>', contentType: 'text/html' }, /JSON/],
  ];
  for (const [name, canned, expected] of failures) {
    it(`failure: ${name}`, async () => {
      const { page, context } = await openReset();
      if (canned) h.cannedReply('forgot-password', canned);
      await page.fill('#email', canned ? 'carol@example.com' : 'nobody@example.com');
      await page.click('#sendOtpBtn');
      await page.waitForFunction(() => document.getElementById('toast').className === 'error');
      const { text } = await toastState(page);
      if (expected instanceof RegExp) assert.match(text, expected); else assert.equal(text, expected);
      await expectToastFor(assert, page, text, 'error', 5000);
      assert.deepEqual(await steps(page), [true, false]);
      assert.deepEqual(await page.$eval('#sendOtpBtn', (b) => [b.disabled, b.textContent]), [false, 'SEND CODE']);
      await context.close();
    });
  }

  it('failure: the service cannot be reached', async () => {
    const { page, context } = await openReset({ clock: false });
    await context.route(`${h.serviceOrigin}/**`, (route) => route.abort('connectionrefused'));
    await page.fill('#email', 'carol@example.com');
    await page.click('#sendOtpBtn');
    await toastText(page, 'Failed to fetch');
    assert.deepEqual(await steps(page), [true, false]);
    await context.close();
  });

  it('busy state while the request runs', async () => {
    const { page, context } = await openReset({ clock: false });
    const release = await holdRequests(context, h.serviceOrigin, 'forgot-password');
    await page.fill('#email', 'carol@example.com');
    await page.click('#sendOtpBtn');
    assert.deepEqual(await page.$eval('#sendOtpBtn', (b) => [b.disabled, b.innerHTML]), [true, '<span class="spinner"></span>']);
    await page.$eval('#sendOtpBtn', (b) => b.click());
    release();
    await toastText(page, 'OTP sent! Check your email.');
    assert.equal(h.apiLog('forgot-password').length, 1);
    await context.close();
  });
});

describe('new password step', () => {
  const checks = [
    // [otp, new password, confirmation, message]: match is checked before length
    ['', 'newpass1', 'newpass1', 'Please fill all fields.'],
    ['   ', 'newpass1', 'newpass1', 'Please fill all fields.'],
    ['123456', '', 'newpass1', 'Please fill all fields.'],
    ['123456', 'newpass1', '', 'Please fill all fields.'],
    ['123456', '12345', '54321', 'Passwords do not match.'],
    ['123456', 'newpass1', 'newpass1 ', 'Passwords do not match.'],
    ['123456', '12345', '12345', 'Password must be at least 6 characters.'],
  ];
  it('checks in order, each an error toast for 3500 ms, nothing sent', async () => {
    const { page, context } = await onStepTwo();
    for (const [otp, newPw, confirmPw, message] of checks) {
      await fill(page, { otp, newPw, confirmPw });
      await page.click('#resetBtn');
      await expectToastFor(assert, page, message, 'error', 3500);
    }
    assert.equal(h.apiLog('reset-password').length, 0);
    await context.close();
  });

  it('sends the address of the first step, the trimmed code and the password as typed', async () => {
    const { page, context } = await onStepTwo();
    for (const [typed, sent] of [['  12a ', '12a'], ['ab12', 'ab12']]) {
      await fill(page, { otp: typed, newPw: ' new pass ', confirmPw: ' new pass ' });
      await page.click('#resetBtn');
      await page.waitForFunction(() => document.getElementById('toast').textContent === 'Invalid or expired code.');
      await expectToastFor(assert, page, 'Invalid or expired code.', 'error', 5000);
      const req = h.apiLog('reset-password').at(-1);
      assert.equal(req.rawBody, JSON.stringify({ email: 'carol@example.com', otp: sent, newPassword: ' new pass ' }));
      assert.equal(await page.inputValue('#otp'), typed, 'fields keep their contents');
      await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    }
    await context.close();
  });

  it('a refused reset without a message: "Reset failed."', async () => {
    const { page, context } = await onStepTwo();
    h.cannedReply('reset-password', { status: 400, body: {} });
    await fill(page, { otp: '111111', newPw: 'newpass1', confirmPw: 'newpass1' });
    await page.click('#resetBtn');
    await toastText(page, 'Reset failed.');
    await expectToastFor(assert, page, 'Reset failed.', 'error', 5000);
    await context.close();
  });

  it('success: message, button usable again, a second request possible, index.html after 2000 ms', async () => {
    const { page, context } = await onStepTwo();
    await fill(page, { otp: lastCode(), newPw: 'newpass1', confirmPw: 'newpass1' });
    await page.click('#resetBtn');
    await toastText(page, 'Password reset! Please log in.');
    assert.deepEqual(await page.$eval('#resetBtn', (b) => [b.disabled, b.textContent]), [false, 'RESET PASSWORD']);
    await page.clock.runFor(1000);
    await page.click('#resetBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Invalid or expired code.');
    const [first, second] = h.apiLog('reset-password');
    assert.equal(second.body.otp, first.body.otp);
    assert.equal(first.status, 200);
    await page.clock.runFor(999);
    assert.equal(new URL(page.url()).pathname, '/forgot-password.html');
    await page.clock.runFor(1);
    await waitForPath(page, 'index.html');
    // the new password signs in
    await fill(page, { signInEmail: 'carol1', signInPassword: 'newpass1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    await context.close();
  });

  it('the eye button flips the new password only and keeps its sign; field limits', async () => {
    const { page, context } = await onStepTwo();
    const state = () => page.evaluate(() => [document.getElementById('newPw').type, document.getElementById('confirmPw').type, document.getElementById('togglePw').textContent]);
    assert.deepEqual(await state(), ['password', 'password', '👁']);
    await page.click('#togglePw');
    assert.deepEqual(await state(), ['text', 'password', '👁']);
    await page.click('#togglePw');
    assert.deepEqual(await state(), ['password', 'password', '👁']);
    await page.locator('#otp').pressSequentially('12345678');
    assert.equal(await page.inputValue('#otp'), '123456');
    await page.locator('#newPw').pressSequentially('x'.repeat(30));
    assert.equal((await page.inputValue('#newPw')).length, 30);
    await context.close();
  });
});

describe('navigation', () => {
  it('back goes one step back in the history, and does nothing without one', async () => {
    const { page, context } = await h.newPage();
    await page.goto(h.url('index.html'));
    await page.click('.forgot-link');
    await waitForPath(page, 'forgot-password.html');
    await page.click('#backBtn');
    await waitForPath(page, 'index.html');

    const fresh = await context.newPage();
    // as the first page of a window: no earlier history entry
    await fresh.evaluate((url) => window.location.replace(url), h.url('forgot-password.html'));
    await waitForPath(fresh, 'forgot-password.html');
    await fresh.waitForLoadState();
    assert.equal(await fresh.evaluate(() => history.length), 1);
    await fresh.click('#backBtn');
    await fresh.waitForTimeout(300);
    assert.equal(new URL(fresh.url()).pathname, '/forgot-password.html');
    await fresh.click('text=← Back to Login');
    await waitForPath(fresh, 'index.html');
    await context.close();
  });

  it('Enter in a field does nothing; the page loads no icon font', async () => {
    const { page, context } = await openReset({ clock: false });
    await page.fill('#email', 'carol@example.com');
    await page.press('#email', 'Enter');
    await page.waitForTimeout(300);
    assert.equal(h.apiLog('forgot-password').length, 0);
    assert.deepEqual(await page.$$eval('link[rel=stylesheet]', (l) => l.map((e) => e.getAttribute('href'))), ['styles.css']);
    assert.equal(await page.title(), 'Korvane — Reset Password');
    await context.close();
  });
});
