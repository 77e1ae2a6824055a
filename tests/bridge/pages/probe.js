// A page of the application's own origin that calls the bridge and tells the test what it got.
// The test's server at 127.0.0.1:8799 hands out the plan and takes the reports.
const SERVER = 'http://127.0.0.1:8799';

function post(path, value) {
  return fetch(SERVER + path, { method: 'POST', body: JSON.stringify(value) });
}

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (e) {
    return { err: typeof e === 'string' ? e : 'not a text: ' + e };
  }
}

// Whether a script at `src` loads: the asset scheme answers not-found at any other origin.
function scriptLoads(src) {
  return new Promise((resolve) => {
    const el = document.createElement('script');
    el.onload = () => resolve('load');
    el.onerror = () => resolve('error');
    el.src = src;
    document.head.appendChild(el);
  });
}

// Clicks made by the page's own script: the link-click script must leave them alone.
function syntheticClicks(plan) {
  for (const [i, how] of [[0, 'click'], [1, 'ctrl']]) {
    const a = document.createElement('a');
    a.href = plan.syntheticLinks[i];
    a.target = '_blank';
    document.body.appendChild(a);
    if (how === 'click') a.click();
    else a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true, button: 0 }));
    a.remove();
  }
}

async function checks(plan) {
  const b = window.__KORVANE__;
  const out = {
    bridge: typeof b,
    members: b ? [typeof b.core.invoke, typeof b.window.getCurrentWindow, typeof b.globalShortcut,
                  typeof b.opener] : [],
    label: b ? b.window.getCurrentWindow().label : null,
    calls: {},
  };
  if (!b) return out;
  const win = b.window.getCurrentWindow();
  const cases = {
    greet: () => b.core.invoke('greet', { name: 'Ada' }),
    greetMissing: () => b.core.invoke('greet', {}),
    greetNumber: () => b.core.invoke('greet', { name: 7 }),
    unknown: () => b.core.invoke('greet ', { name: 'Ada' }),
    storeAppUrl: () => b.core.invoke('store_app_url', { url: location.href }),
    currentUrl: () => b.core.invoke('get_current_url'),
    authResult: () => b.core.invoke('check_auth_result', { ignored: true }),
    openInBrowser: () => b.core.invoke('open_in_browser', { app: 5, url: 'https://links.example.org/from-page' }),
    isFullscreen: () => win.isFullscreen(),
    badFullscreenArg: () => win.setFullscreen('yes'),
    fullscreenMissing: () => b.core.invoke('plugin:window|set_fullscreen', {}),
    badLabel: () => b.core.invoke('plugin:window|is_fullscreen', { label: 5 }),
    setSize: () => b.core.invoke('plugin:window|set_size', { width: 10, height: 10 }),
    close: () => b.core.invoke('plugin:window|close'),
    zoom: () => b.core.invoke('plugin:webview|set_webview_zoom', { value: 2 }),
    register: () => b.globalShortcut.register('F5'),
    openPath: () => b.opener.openPath('/tmp'),
    openFile: () => b.opener.openUrl('file:///etc/passwd'),
    openJavascript: () => b.opener.openUrl('javascript:alert(1)'),
    openWith: () => b.opener.openUrl('https://links.example.org/', 'sh -c true'),
    openUrl: () => b.opener.openUrl('mailto:help@quillmere.example'),
    unsupported: () => b.core.invoke('plugin:app|version'),
    reveal: () => b.opener.revealItemInDir(plan.reveal),
    revealMissing: () => b.opener.revealItemInDir(plan.reveal + '.missing'),
    revealNoPaths: () => b.core.invoke('plugin:url-opener|reveal_item_in_dir', {}),
    revealNotText: () => b.core.invoke('plugin:url-opener|reveal_item_in_dir', { paths: [plan.reveal, 5] }),
    revealEmpty: () => b.core.invoke('plugin:url-opener|reveal_item_in_dir', { paths: [] }),
    unserialisable: () => b.core.invoke('greet', { name: 1n }),
  };
  for (const [name, call] of Object.entries(cases)) out.calls[name] = await settle(call());
  // Each answer with how long it took (ms), for the test's log.
  const timed = async (promise) => {
    const t0 = performance.now();
    const got = await settle(promise);
    return { ...got, ms: performance.now() - t0 };
  };
  out.openInBrowser = [];
  for (const url of plan.badBrowserAddresses) out.openInBrowser.push(await timed(b.core.invoke('open_in_browser', { url })));
  out.openUrl = [];
  for (const url of plan.badOpenerAddresses) out.openUrl.push(await timed(b.opener.openUrl(url)));
  out.scripts = {};
  for (const src of plan.assetAddresses) out.scripts[src] = await scriptLoads(src);
  syntheticClicks(plan);
  return out;
}

// Page → native → page, one call after another. The engine's clock has a step of 1 ms outside
// cross-origin isolation, so the page also times batches of calls: a batch's time over its
// length is the mean of its calls at a finer step.
async function bench(plan) {
  const b = window.__KORVANE__;
  const result = {};
  for (const [name, cmd, args] of [['builtin', 'plugin:window|is_fullscreen', {}],
                                   ['app_command', 'greet', { name: 'bench' }]]) {
    for (let i = 0; i < plan.warmup; i++) await b.core.invoke(cmd, args);
    await b.core.invoke('probe_arrivals');  // clears the probe's notes
    const single = [];
    for (let i = 0; i < plan.n; i++) {
      const t0 = performance.now();
      await b.core.invoke(cmd, args);
      single.push(performance.now() - t0);
    }
    const native = (await b.core.invoke('probe_arrivals')).map((us) => us / 1000);
    const batches = [];
    for (let k = 0; k < plan.n / plan.batch; k++) {
      const t0 = performance.now();
      for (let i = 0; i < plan.batch; i++) await b.core.invoke(cmd, args);
      batches.push((performance.now() - t0) / plan.batch);
    }
    result[name] = { single, batches };
    if (cmd === 'greet') result[name].native = native;
  }
  return result;
}

(async () => {
  const status = document.getElementById('status');
  try {
    const plan = await (await fetch(SERVER + '/plan')).json();
    if (plan.mode === 'bench') {
      await post('/report', await bench(plan));
    } else {
      await post('/report', await checks(plan));
    }
    status.textContent = 'reported';
    const next = await (await fetch(SERVER + '/next')).text();
    if (next) location.href = next;
  } catch (e) {
    status.textContent = 'failed: ' + e;
    await post('/report', { failed: String(e) }).catch(() => {});
  }
})();
