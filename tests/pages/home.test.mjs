// The home page: session check, the remote page in its frame, the loading cover, sign-out.
import { describe, it, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { Harness, fill, storage, waitForPath, installClock, pauseClock } from './lib/harness.mjs';

const h = new Harness();
before(() => h.start());
after(() => h.stop());
beforeEach(() => {
  h.resetService();
  h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
});

// Signs in through the sign-in page; `hold` keeps the remote home page's reply until released.
async function signedIn({ hold = false, clock = false } = {}) {
  const { page, context } = await h.newPage();
  let release;
  if (hold) {
    const held = new Promise((resolve) => { release = resolve; });
    await context.route(`${h.serviceOrigin}/home-desktop.html*`, async (route) => { await held; await route.continue(); });
  }
  if (clock) await installClock(page);
  await page.goto(h.url('index.html'));
  await fill(page, { signInEmail: 'alice1', signInPassword: 'secret1' });
  await page.click('#loginBtn');
  await waitForPath(page, 'home.html');
  await page.waitForFunction(() => document.getElementById('homeFrame').getAttribute('src') !== 'about:blank');
  if (clock) await pauseClock(page);
  return { page, context, release, token: h.apiLog('login')[0].reply.token };
}

describe('home page', () => {
  it('without a session goes to index.html and loads nothing remote', async () => {
    const { page, context } = await h.newPage();
    await page.goto(h.url('home.html'));
    await waitForPath(page, 'index.html');
    assert.equal(h.log({ path: '/home-desktop.html' }).length, 0);
    await context.close();
  });

  it('the frame gets the remote home address and nothing of the session', async () => {
    const { page, context } = await signedIn();
    const src = await page.$eval('#homeFrame', (f) => f.getAttribute('src'));
    assert.equal(src, `${h.serviceOrigin}/home-desktop.html`);
    await page.waitForSelector('#loadingBar', { state: 'detached' });
    const frame = page.frame({ url: /home-desktop/ });
    assert.equal(await frame.textContent('#remoteHome'), 'Quillmere');
    const [visit] = h.log({ path: '/home-desktop.html' });
    assert.deepEqual(visit.query, {});
    // navigation inside the remote page keeps the frame, the button and the session
    await frame.click('#remoteNext');
    for (let n = 0; n < 1000 && h.log({ path: '/home-desktop.html' }).length < 2; n++) await new Promise((r) => setTimeout(r, 20));
    assert.equal(h.log({ path: '/home-desktop.html' }).length, 2);
    assert.equal(new URL(page.url()).pathname, '/home.html');
    assert.ok(await page.isVisible('#logoutBtn'));
    assert.ok((await storage(page)).token);
    await context.close();
  });

  it('the loading cover stays until the frame loads, vanishes at once and goes 300 ms later', async () => {
    const { page, context, release } = await signedIn({ hold: true, clock: true });
    const cover = () => page.evaluate(() => {
      const c = document.getElementById('loadingBar');
      return c ? getComputedStyle(c).opacity : 'removed';
    });
    assert.equal(await cover(), '1');
    // the sign-out button stays above the cover and usable
    const onTop = await page.evaluate(() => {
      const r = document.getElementById('logoutBtn').getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).closest('#logoutBtn') !== null;
    });
    assert.ok(onTop);
    await page.clock.runFor(10000);
    assert.equal(await cover(), '1', 'no time-out');
    release();
    await page.waitForFunction(() => document.getElementById('loadingBar').style.opacity === '0');
    assert.equal(await cover(), '0');
    await page.clock.runFor(299);
    assert.equal(await cover(), '0');
    await page.clock.runFor(1);
    assert.equal(await cover(), 'removed');
    await context.close();
  });

  it('sign-out: confirmation, cancel, then LOGOUT sends the stored identifier and token', async () => {
    const { page, context, token } = await signedIn();
    const open = () => page.$eval('#confirmDialog', (d) => d.classList.contains('open'));
    assert.equal(await open(), false);
    assert.equal(await page.isVisible('#confirmDialog'), false);
    await page.click('#logoutBtn');
    assert.equal(await open(), true);
    assert.deepEqual(await page.$$eval('#confirmDialog button', (b) => b.map((x) => x.textContent)), ['CANCEL', 'LOGOUT']);
    // a click beside the card or Escape does not close it
    await page.mouse.click(20, 20);
    await page.keyboard.press('Escape');
    assert.equal(await open(), true);
    await page.click('#cancelBtn');
    assert.equal(await open(), false);
    assert.equal(h.apiLog('logout').length, 0);

    const deviceId = (await storage(page)).deviceId;
    await page.click('#logoutBtn');
    await page.click('#confirmLogoutBtn');
    await waitForPath(page, 'index.html');
    const [req] = h.apiLog('logout');
    assert.equal(req.rawBody, JSON.stringify({ email: 'alice1', token }));
    assert.equal(req.contentType, 'application/json');
    assert.deepEqual(await storage(page), { deviceId });
    await page.goto(h.url('home.html'));
    await waitForPath(page, 'index.html');
    await context.close();
  });

  it('sign-out while the service is unreachable still clears the session', async () => {
    for (const failure of ['abort', 'html']) {
      h.resetService();
      h.fake.addAccount('alice1', 'alice@example.com', 'secret1');
      const { page, context } = await signedIn();
      if (failure === 'abort') await context.route(`${h.serviceOrigin}/api/**`, (route) => route.abort('internetdisconnected'));
      else h.cannedReply('logout', { status: 500, body: '<h1>down</h1>', contentType: 'text/html' });
      const deviceId = (await storage(page)).deviceId;
      await page.click('#logoutBtn');
      await page.click('#confirmLogoutBtn');
      await waitForPath(page, 'index.html');
      assert.deepEqual(await storage(page), { deviceId }, failure);
      await context.close();
    }
  });

  it('its own look only: no shared sheet, no toast', async () => {
    const { page, context } = await signedIn();
    assert.equal(await page.$$eval('link[rel=stylesheet]', (l) => l.length), 0);
    assert.equal(await page.$('#toast'), null);
    const look = await page.evaluate(() => {
      const b = getComputedStyle(document.getElementById('logoutBtn'));
      const f = document.getElementById('homeFrame').getBoundingClientRect();
      return { top: b.top, right: b.right, z: b.zIndex, frame: [f.width, f.height], bg: getComputedStyle(document.body).backgroundColor };
    });
    assert.deepEqual(look, { top: '16px', right: '16px', z: '999', frame: [1280, 660], bg: 'rgb(5, 12, 30)' });
    await context.close();
  });
});
