// A sign-in whose session cannot be kept (no IndexedDB, no Web Crypto) is reported on the sign-in
// page, which stays: for a password sign-in and for a browser sign-in result.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, installBridge, fill, storage } from './lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());
beforeEach(() => h.resetService());

const NOT_KEPT = 'Your sign-in could not be kept on this device.';

// What the page's platform lacks, taken away before any page script runs.
const BROKEN = {
  'no IndexedDB': () => Object.defineProperty(window, 'indexedDB', { value: undefined }),
  'no Web Crypto': () => Object.defineProperty(window.crypto, 'subtle', { value: undefined }),
};

async function expectStaysWithError(page) {
  // Text, kind and visibility seen at one moment (the toast goes again after its 5000 ms).
  await page.waitForFunction((text) => {
    const t = document.getElementById('toast');
    return t && t.textContent === text && [...t.classList].sort().join(' ') === 'error show';
  }, NOT_KEPT, { timeout: 20000 });
  await page.waitForTimeout(500);
  assert.equal(new URL(page.url()).pathname, '/index.html', 'the sign-in page stays');
  const kept = await storage(page);
  assert.equal(kept.token, undefined, 'no token stored');
}

describe('a sign-in that cannot be kept', () => {
  for (const [name, breakIt] of Object.entries(BROKEN)) {
    it(`password sign-in, ${name}: error toast, the sign-in page stays`, async () => {
      h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
      const { page, context } = await h.open('index.html', {
        prepare: (ctx) => ctx.addInitScript(breakIt),
      });
      await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
      await page.click('#loginBtn');
      await expectStaysWithError(page);
      assert.equal(h.apiLog('login').length, 1);
      assert.equal(await page.textContent('#loginBtn'), 'Login', 'the button is usable again');
      assert.deepEqual(page.pageErrors, []);
      await context.close();
    });

    it(`browser sign-in result, ${name}: error toast, the sign-in page stays`, async () => {
      let results = [['jwt.from.browser', 'alice@example.com']];
      // The result is handed over once the test watches (the toast lasts 5000 ms; a slow load must
      // not see it gone).
      let handOver;
      const watching = new Promise((resolve) => { handOver = resolve; });
      const { page, context } = await h.open('index.html', {
        prepare: async (ctx) => {
          await ctx.addInitScript(breakIt);
          return installBridge(ctx, async (cmd) => {
            if (cmd !== 'check_auth_result') return { value: null };
            await watching;
            return { value: results.shift() ?? null };
          });
        },
      });
      const stays = expectStaysWithError(page);
      handOver();
      await stays;
      assert.ok(!JSON.stringify(await storage(page)).includes('jwt.from.browser'));
      assert.deepEqual(page.pageErrors, []);
      results = [];
      await context.close();
    });
  }
});
