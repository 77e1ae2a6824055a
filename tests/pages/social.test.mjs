// Browser sign-in (page side), the bridge guard and the F11 key handler, against a stub bridge object.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  Harness, installBridge, installClipboard, storage, toastState, waitForToast, waitForPath,
  installClock, pauseClock, expectToastFor,
} from './lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());
beforeEach(() => h.resetService());

const PROVIDER_BUTTONS = [['googleBtnSignIn', 'google'], ['googleBtnSignUp', 'google'], ['appleBtnSignIn', 'apple'], ['appleBtnSignUp', 'apple']];

async function openWithBridge(handler, { clock = false, clipboard } = {}) {
  const { page, context, prepared: calls } = await h.open('index.html', {
    clock,
    prepare: async (context) => {
      const recorded = await installBridge(context, handler);
      if (clipboard) await installClipboard(context, clipboard);
      return recorded;
    },
  });
  return { page, context, calls };
}

// Polls a condition on the test's side (calls recorded from the page) for up to 20 s.
async function until(condition) {
  for (let n = 0; n < 1000 && !condition(); n++) await new Promise((r) => setTimeout(r, 20));
}

const overlayShown = (page) => page.$eval('#authModalOverlay', (o) => o.classList.contains('show'));
const now = (page) => page.evaluate(() => Date.now());

describe('without the bridge (plain browser)', () => {
  it('provider buttons report that the feature is unavailable and send nothing', async () => {
    const { page, context } = await h.newPage();
    await installClock(page);
    await page.goto(h.url('index.html'));
    await pauseClock(page);
    for (const [id] of PROVIDER_BUTTONS) {
      await page.$eval(`#${id}`, (b) => b.click());
      await expectToastFor(assert, page, 'Social login is only available in the desktop app.', 'error', 3500);
      assert.equal(await overlayShown(page), false);
    }
    assert.equal(h.log().length, 0);
    assert.deepEqual(page.pageErrors, []);
    await context.close();
  });
});

describe('with the bridge', () => {
  it('takes the pending result first at load, then the button starts an attempt and shows the dialog', async () => {
    const { page, context, calls } = await openWithBridge(() => ({ value: null }), { clock: true });
    assert.deepEqual(calls, [{ cmd: 'check_auth_result', args: {} }]);
    assert.equal(await page.textContent('#authModalTitle'), 'Secure Sign In');
    await page.click('#googleBtnSignIn');
    await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
    assert.deepEqual(calls[1], { cmd: 'store_app_url', args: { url: h.url('index.html') } });
    assert.equal(await page.textContent('#authModalTitle'), 'Sign In with Google');
    assert.equal(calls.length, 2, 'nothing opened before the user asks');
    await context.close();
  });

  it('open, open again, cancel, then Apple: handlers belong to the last attempt', async () => {
    const { page, context, calls } = await openWithBridge(() => ({ value: null }), { clock: true });
    const googleAt = await now(page);
    await page.$eval('#googleBtnSignUp', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
    await page.click('#modalOpenBtn');
    await page.click('#modalOpenBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Browser launched.');
    await page.clock.runFor(20);
    assert.equal((await toastState(page)).classes, 'show success');
    const googleUrl = `${h.serviceOrigin}/desktop-auth.html?provider=google&port=9876&v=${googleAt}`;
    assert.deepEqual(calls.filter((c) => c.cmd === 'open_in_browser').map((c) => c.args), [{ url: googleUrl }, { url: googleUrl }]);
    assert.equal(await overlayShown(page), true, 'opening the browser keeps the dialog');

    await page.click('#modalCancelBtn');
    assert.equal(await overlayShown(page), false);
    await page.clock.runFor(1234);
    const appleAt = await now(page);
    await page.$eval('#appleBtnSignIn', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
    assert.equal(await page.textContent('#authModalTitle'), 'Sign In with Apple');
    await page.click('#modalOpenBtn');
    await until(() => calls.filter((c) => c.cmd === 'open_in_browser').length >= 3);
    await page.waitForTimeout(100);
    const opens = calls.filter((c) => c.cmd === 'open_in_browser');
    assert.equal(opens.length, 3, 'one open per press, none left from the earlier attempt');
    assert.equal(opens[2].args.url, `${h.serviceOrigin}/desktop-auth.html?provider=apple&port=9876&v=${appleAt}`);
    assert.notEqual(appleAt, googleAt);
    assert.equal(calls.filter((c) => c.cmd === 'store_app_url').length, 2);
    await context.close();
  });

  it('the browser sign-in address leads through the service to the loopback callback', async () => {
    const { page, context, calls } = await openWithBridge(() => ({ value: null }));
    await page.click('#googleBtnSignIn');
    await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
    await page.click('#modalOpenBtn');
    await waitForToast(page, 'Browser launched.');
    const { url } = calls.find((c) => c.cmd === 'open_in_browser').args;
    const auth = await context.newPage();
    await auth.route('http://127.0.0.1:9876/**', (route) => route.fulfill({ status: 200, body: 'callback reached' }));
    await auth.goto(url);
    await auth.click('#providerContinue');
    await auth.waitForURL((u) => u.port === '9876');
    const cb = new URL(auth.url());
    assert.equal(cb.pathname, '/callback');
    assert.equal(cb.searchParams.get('email'), 'google.user@example.com');
    assert.ok(cb.searchParams.get('jwt'));
    await context.close();
  });

  const failures = [
    // [what the bridge does, action, expected toast, duration]
    ['open_in_browser rejected', { open_in_browser: 'command not served' }, 'open', 'Failed to launch browser.', 3500],
    ['store_app_url rejected', { store_app_url: 'not allowed' }, 'start', 'not allowed', 5000],
  ];
  for (const [name, rejects, action, message, duration] of failures) {
    it(name, async () => {
      const { page, context, calls } = await openWithBridge((cmd) => (cmd in rejects ? { error: rejects[cmd] } : { value: null }), { clock: true });
      await page.$eval('#googleBtnSignIn', (b) => b.click());
      if (action === 'open') {
        await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
        await page.click('#modalOpenBtn');
      }
      await page.waitForFunction((m) => document.getElementById('toast').textContent === m, message);
      await expectToastFor(assert, page, message, 'error', duration);
      assert.equal(await overlayShown(page), action === 'open');
      if (action === 'start') assert.ok(!calls.some((c) => c.cmd === 'open_in_browser'));
      await context.close();
    });
  }

  it('copy: the label for 2000 ms from the first copy, accent green, the address on the clipboard', async () => {
    const { page, context } = await openWithBridge(() => ({ value: null }), { clock: true, clipboard: {} });
    const at = await now(page);
    await page.$eval('#appleBtnSignUp', (b) => b.click());
    await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
    const look = () => page.$eval('#modalCopyBtn', (b) => [b.textContent, getComputedStyle(b).color, getComputedStyle(b).borderTopColor]);
    const idle = await look();
    assert.equal(idle[0], 'Copy Link Manually');
    await page.click('#modalCopyBtn');
    await page.waitForFunction(() => document.getElementById('modalCopyBtn').textContent !== 'Copy Link Manually');
    assert.deepEqual(await look(), ['Link Copied! ✓', 'rgb(0, 229, 160)', 'rgb(0, 229, 160)']);
    assert.deepEqual(await page.evaluate(() => window.__clipboardWrites), [`${h.serviceOrigin}/desktop-auth.html?provider=apple&port=9876&v=${at}`]);
    await page.clock.runFor(1000);
    await page.click('#modalCopyBtn'); // a second copy does not extend the first one's 2000 ms
    await page.clock.runFor(999);
    assert.equal((await look())[0], 'Link Copied! ✓');
    await page.clock.runFor(1);
    assert.deepEqual(await look(), idle);
    await context.close();
  });

  it('copy refused: "Failed to copy link."', async () => {
    const { page, context } = await openWithBridge(() => ({ value: null }), { clock: true, clipboard: { fail: true } });
    await page.click('#googleBtnSignIn');
    await page.waitForFunction(() => document.getElementById('authModalOverlay').classList.contains('show'));
    await page.click('#modalCopyBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent === 'Failed to copy link.');
    await expectToastFor(assert, page, 'Failed to copy link.', 'error', 3500);
    assert.equal(await page.textContent('#modalCopyBtn'), 'Copy Link Manually');
    await context.close();
  });

  it('a pending result signs in and goes home; the token is sealed', async () => {
    const token = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl';
    let handed = false;
    const { page, context } = await openWithBridge((cmd) => {
      if (cmd !== 'check_auth_result' || handed) return { value: null };
      handed = true;
      return { value: [token, 'g@example.com'] };
    });
    await waitForPath(page, 'home.html');
    const kept = await storage(page);
    assert.equal(kept.email, 'g@example.com');
    assert.equal(kept.user, '{"id":null,"username":null,"email":"g@example.com"}');
    assert.ok(!kept.token.includes(token) && !kept.token.includes('eyJ'));
    assert.equal(await page.evaluate(async () => (await import('./auth.js')).getToken()), token);
    await context.close();
  });

  it('a result with an empty e-mail signs in; the later sign-out sends no request', async () => {
    let handed = false;
    const { page, context } = await openWithBridge((cmd) => {
      if (cmd !== 'check_auth_result' || handed) return { value: null };
      handed = true;
      return { value: ['tok-1', ''] };
    });
    await waitForPath(page, 'home.html');
    assert.equal((await storage(page)).email, '');
    await page.click('#logoutBtn');
    await page.click('#confirmLogoutBtn');
    await waitForPath(page, 'index.html');
    assert.equal(h.apiLog('logout').length, 0);
    const kept = await storage(page);
    assert.deepEqual([kept.token, kept.email, kept.user], [undefined, undefined, undefined]);
    await context.close();
  });

  it('a refused or empty take leaves the page as it is, without a message', async () => {
    for (const reply of [{ error: 'refused' }, { value: null }, { value: ['only-one'] }]) {
      const { page, context } = await openWithBridge((cmd) => (cmd === 'check_auth_result' ? reply : { value: null }));
      await page.waitForTimeout(200);
      assert.equal(new URL(page.url()).pathname, '/index.html', JSON.stringify(reply));
      assert.equal(await page.evaluate(() => document.getElementById('toast').className), '');
      assert.deepEqual(page.pageErrors, []);
      await context.close();
    }
  });
});

describe('F11 key handler', () => {
  for (const file of ['index.html', 'forgot-password.html']) {
    it(`${file}: F11 with or without modifiers toggles through the bridge and cancels the key`, async () => {
      let full = false;
      const { page, context } = await h.newPage();
      const calls = await installBridge(context, (cmd, args) => {
        if (cmd === 'plugin:window|is_fullscreen') return { value: full };
        if (cmd === 'plugin:window|set_fullscreen') { full = args.value; return { value: null }; }
        return { value: null };
      });
      await page.goto(h.url(file));
      for (const [i, key] of ['F11', 'Control+F11', 'Shift+F11'].entries()) {
        await page.keyboard.press(key);
        await until(() => calls.filter((c) => c.cmd === 'plugin:window|set_fullscreen').length > i);
      }
      const windowCalls = calls.filter((c) => c.cmd.startsWith('plugin:window|'));
      assert.deepEqual(windowCalls.map((c) => [c.cmd.split('|')[1], c.args.value]), [
        ['is_fullscreen', undefined], ['set_fullscreen', true],
        ['is_fullscreen', undefined], ['set_fullscreen', false],
        ['is_fullscreen', undefined], ['set_fullscreen', true],
      ]);
      const prevented = await page.evaluate(() => {
        const e = new KeyboardEvent('keydown', { key: 'F11', cancelable: true, bubbles: true });
        document.body.dispatchEvent(e);
        return e.defaultPrevented;
      });
      assert.equal(prevented, true);
      await context.close();
    });
  }

  for (const file of ['index.html', 'home.html', 'forgot-password.html']) {
    it(`${file}: a failure goes to the console only`, async () => {
      const { page, context } = await h.newPage();
      if (file === 'home.html') {
        // without a session home.html leaves at once; a refused window command is checked on a signed-in home page
        await installBridge(context, (cmd) => (cmd.startsWith('plugin:window|') ? { error: 'not allowed' } : { value: null }));
        await page.goto(h.url('index.html'));
        await page.evaluate(async () => (await import('./auth.js')).saveAuth({ token: 't', id: 1, username: 'u', email: 'e' }, 'e'));
      }
      await page.goto(h.url(file));
      await page.keyboard.press('F11');
      await page.waitForFunction(() => true);
      await until(() => page.consoleMessages.some((m) => m.type === 'warning'));
      const warnings = page.consoleMessages.filter((m) => m.type === 'warning' && m.text.startsWith('Fullscreen toggle failed:'));
      assert.equal(warnings.length, 1, JSON.stringify(page.consoleMessages));
      assert.equal(await page.evaluate(() => document.getElementById('toast')?.className ?? ''), '');
      await context.close();
    });
  }
});
