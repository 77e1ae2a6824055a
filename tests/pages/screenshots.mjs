// Screenshots of the pages at the window's size (1280 x 660) into tests/pages/out/, for looking at.
//   node tests/pages/screenshots.mjs
import path from 'node:path';
import { Harness, ensureOut, fill, installBridge, waitForPath } from './lib/harness.mjs';

const out = ensureOut();
const h = await new Harness().start();
const shot = (page, name) => page.screenshot({ path: path.join(out, `${name}.png`) });
const settle = (page) => page.waitForTimeout(800);
try {
  h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
  {
    const { page, context } = await h.newPage();
    await installBridge(context);
    await page.goto(h.url('index.html'));
    await page.evaluate(() => document.fonts.ready);
    await settle(page);
    await shot(page, 'signin');
    await page.click('#loginBtn');
    await settle(page);
    await shot(page, 'signin-toast');
    await page.$eval('#signUp', (b) => b.click());
    await settle(page);
    await shot(page, 'signup');
    await page.$eval('#signIn', (b) => b.click());
    await page.click('#googleBtnSignIn');
    await settle(page);
    await shot(page, 'dialog');
    await context.close();
  }
  {
    const { page, context } = await h.newPage();
    await page.goto(h.url('index.html'));
    await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
    await page.click('#loginBtn');
    await waitForPath(page, 'home.html');
    await page.waitForSelector('#loadingBar', { state: 'detached' });
    await shot(page, 'home');
    await page.click('#logoutBtn');
    await settle(page);
    await shot(page, 'home-confirm');
    await context.close();
  }
  {
    const { page, context } = await h.newPage();
    await page.goto(h.url('forgot-password.html'));
    await page.evaluate(() => document.fonts.ready);
    await settle(page);
    await shot(page, 'reset-step1');
    await page.fill('#email', 'alice@example.com');
    await page.click('#sendOtpBtn');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('step2')).display !== 'none');
    await settle(page);
    await shot(page, 'reset-step2');
    await context.close();
  }
  console.log(`screenshots in ${out}`);
} finally {
  await h.stop();
}
