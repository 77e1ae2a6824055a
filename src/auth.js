// Shared page module: service API client, session storage, toast and star background.
// Loaded by the pages with `import ... from './auth.js'`. Works without the desktop bridge too
// (a plain browser); only the browser sign-in needs it.

// The service's origin; the build puts the configured origin in its place.
const SERVICE_ORIGIN = 'https://quillmere.example';
const BASE_URL = SERVICE_ORIGIN + '/api/auth';
const DESKTOP_AUTH_URL = SERVICE_ORIGIN + '/desktop-auth.html';
const CALLBACK_PORT = 9876;

// The session token is kept encrypted (AES-GCM) under localStorage `token`. In the desktop app
// the key comes from the system keyring through the shell (korvane-keyring://) and lives only in
// this page's memory (format v2). Where no keyring answers, and in a plain browser, the key is a
// non-extractable CryptoKey kept in IndexedDB (format v1), so page storage never holds the token.
// Once a keyring answers, a v1 session is sealed again under its key and the stored key goes.
const KEY_DB_NAME = 'korvane-session';
const KEY_STORE = 'keys';
const KEY_ID = 'token-key';
const TOKEN_FORMAT = 'v1';
const KEYRING_TOKEN_FORMAT = 'v2';
const KEYRING_URL = 'korvane-keyring://localhost/';
const TOKEN_AAD = new TextEncoder().encode('korvane-session-token');
const SESSION_NOT_KEPT = 'Your sign-in could not be kept on this device.';

let toastTimer = null;

export function showToast(message, type = 'info', duration = 3500) {
  let toast = document.getElementById('toast');
  if (!toast) {
    toast = document.createElement('div');
    toast.id = 'toast';
    document.body.appendChild(toast);
  }
  toast.className = type;
  toast.textContent = message;
  // Let the hidden state take effect so that a replacing message slides in again.
  void toast.offsetWidth;
  requestAnimationFrame(() => toast.classList.add('show'));
  // Each message gets its own full duration: an earlier message's timer must not cut it short.
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    toast.classList.remove('show');
  }, duration);
}

export function initStarfield() {
  const canvas = document.getElementById('starfield');
  if (!canvas) return;
  const ctx = canvas.getContext('2d');
  let stars = [];

  function resize() {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
    stars = [];
    for (let i = 0; i < 120; i++) {
      stars.push({
        x: Math.random() * canvas.width,
        y: Math.random() * canvas.height,
        r: Math.random() * 1.3 + 0.2,
        a: Math.random(),
        speed: Math.random() * 0.003 + 0.001,
      });
    }
  }
  window.addEventListener('resize', resize);
  resize();

  function frame() {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    for (const s of stars) {
      s.a += s.speed;
      const alpha = (Math.sin(s.a) + 1) / 2;
      ctx.beginPath();
      ctx.arc(s.x, s.y, s.r, 0, Math.PI * 2);
      ctx.fillStyle = `rgba(180, 200, 255, ${0.7 * alpha})`;
      ctx.fill();
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
}

function getOrCreateDeviceId() {
  const kept = localStorage.getItem('deviceId');
  if (kept) return kept;
  let id;
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') {
    id = 'desktop-' + crypto.randomUUID();
  } else {
    id = 'desktop-' + Math.random().toString(36).substring(2, 15) + Math.random().toString(36).substring(2, 15);
  }
  localStorage.setItem('deviceId', id);
  return id;
}

function getDeviceInfo() {
  return null;
}

// ---- token protection at rest ----

function openKeyDb() {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('IndexedDB unavailable'));
      return;
    }
    const req = indexedDB.open(KEY_DB_NAME, 1);
    req.onupgradeneeded = () => req.result.createObjectStore(KEY_STORE);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('IndexedDB blocked'));
  });
}

function idbRequest(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function readKey(db) {
  const tx = db.transaction(KEY_STORE, 'readonly');
  const key = await idbRequest(tx.objectStore(KEY_STORE).get(KEY_ID));
  return key instanceof CryptoKey ? key : null;
}

// The key of this origin; created on first need. Creation keeps a key that another page stored first.
async function getKey(create) {
  const db = await openKeyDb();
  try {
    const existing = await readKey(db);
    if (existing || !create) return existing;
    const fresh = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    const tx = db.transaction(KEY_STORE, 'readwrite');
    const store = tx.objectStore(KEY_STORE);
    const raced = await idbRequest(store.get(KEY_ID));
    if (raced instanceof CryptoKey) return raced;
    await idbRequest(store.put(fresh, KEY_ID));
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error || new Error('aborted'));
    });
    return fresh;
  } finally {
    db.close();
  }
}

function toBase64(bytes) {
  let s = '';
  for (const b of new Uint8Array(bytes)) s += String.fromCharCode(b);
  return btoa(s);
}

function fromBase64(text) {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

// ---- the key from the system keyring (desktop app only) ----

// { key } with the keyring's key (null when it keeps none yet), or null when no keyring answers
// (or in a plain browser). Rejected when the keyring is there but the key cannot be had.
let keyringKey = null; // the promise of the key with creation, once asked for
async function askKeyring(create) {
  if (!bridge()) return null;
  let res;
  try {
    res = await fetch(KEYRING_URL + (create ? 'create' : 'read'), { method: 'POST', cache: 'no-store' });
  } catch {
    return null; // no such transport here
  }
  if (res.status === 503) return null;
  if (res.status === 404 && !create) return { key: null };
  if (!res.ok) throw new Error('keyring: ' + (await res.text()));
  const raw = fromBase64((await res.text()).trim());
  if (raw.length !== 32) throw new Error('keyring: not a key');
  const key = await crypto.subtle.importKey('raw', raw, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
  raw.fill(0);
  return { key };
}

function keyringFor(create) {
  if (keyringKey) return keyringKey;
  const asked = askKeyring(create);
  // Only a key is worth keeping for the page's life; "none yet" may change with the next sign-in.
  asked.then((found) => { if (found && found.key) keyringKey = asked; }, () => {});
  return asked;
}

// The key kept in IndexedDB before (or without) the keyring is not kept beside it. Settles once
// the deletion is done (or waits only for other pages to let go of the database).
function forgetStoredKey() {
  return new Promise((resolve) => {
    try {
      if (typeof indexedDB === 'undefined') return resolve();
      const req = indexedDB.deleteDatabase(KEY_DB_NAME);
      req.onsuccess = req.onerror = req.onblocked = () => resolve();
    } catch {
      resolve(); // nothing stored
    }
  });
}

async function seal(key, format, token) {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const sealed = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: TOKEN_AAD }, key, new TextEncoder().encode(token));
  return `${format}.${toBase64(iv)}.${toBase64(sealed)}`;
}

async function sealToken(token) {
  const keyring = await keyringFor(true);
  if (keyring) {
    if (!keyring.key) throw new Error('keyring: no key');
    forgetStoredKey();
    return seal(keyring.key, KEYRING_TOKEN_FORMAT, token);
  }
  return seal(await getKey(true), TOKEN_FORMAT, token);
}

async function unseal(key, parts) {
  if (!key) return null;
  const iv = fromBase64(parts[1]);
  if (iv.length !== 12) return null;
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv, additionalData: TOKEN_AAD }, key, fromBase64(parts[2]));
  return new TextDecoder().decode(plain);
}

// A session kept under the stored key (no keyring answered when it was kept) is sealed again under
// the keyring's key once one answers, and only then is the stored key deleted. Whatever fails on
// the way (no keyring, a refusal, no answer) leaves the session kept as it was, to be carried over
// at a later start.
async function carryOver(stored, token) {
  try {
    const keyring = await keyringFor(true);
    if (!keyring || !keyring.key) return;
    const resealed = await seal(keyring.key, KEYRING_TOKEN_FORMAT, token);
    // A sign-in meanwhile (a browser sign-in result) stored its own session under the keyring.
    if (localStorage.getItem('token') !== stored) return;
    localStorage.setItem('token', resealed);
  } catch (err) {
    console.warn('Session not carried over to the keyring:', err);
    return;
  }
  await forgetStoredKey();
}

async function openToken(stored) {
  const parts = stored.split('.');
  if (parts.length !== 3 || (parts[0] !== TOKEN_FORMAT && parts[0] !== KEYRING_TOKEN_FORMAT)) return null;
  if (parts[0] === KEYRING_TOKEN_FORMAT) {
    // Sealed under a keyring that does not answer now, or that no longer holds the key: no session.
    const keyring = await keyringFor(false);
    return keyring ? unseal(keyring.key, parts) : null;
  }
  // Under the stored key: it opens whatever the keyring says, and moves to a keyring that takes it.
  const token = await unseal(await getKey(false), parts);
  if (token) await carryOver(stored, token);
  return token;
}

// ---- session storage ----

// Rejected (and nothing stored) when the token cannot be sealed: a session that is not kept must
// not look like a sign-in.
export async function saveAuth(data, email) {
  const token = data ? data.token : undefined;
  let sealed = null;
  if (typeof token === 'string' && token !== '') {
    try {
      sealed = await sealToken(token);
    } catch (err) {
      console.warn('Session could not be stored:', err);
      throw new Error(SESSION_NOT_KEPT);
    }
  }
  if (sealed) localStorage.setItem('token', sealed);
  else localStorage.removeItem('token');
  localStorage.setItem('email', email);
  localStorage.setItem('user', JSON.stringify({ id: data.id, username: data.username, email: data.email }));
}

export async function getToken() {
  const stored = localStorage.getItem('token');
  if (!stored) return null;
  try {
    const token = await openToken(stored);
    return token ? token : null;
  } catch {
    // A missing key, a changed key, damaged ciphertext or a keyring that failed: no session.
    return null;
  }
}

export function getEmail() {
  return localStorage.getItem('email');
}

export async function clearAuth() {
  localStorage.removeItem('token');
  localStorage.removeItem('email');
  localStorage.removeItem('user');
}

export async function checkAutoLogin() {
  const token = await getToken();
  if (token) {
    window.location.href = 'home.html';
    return true;
  }
  return false;
}

// ---- service API ----

async function postJson(path, body) {
  const res = await fetch(BASE_URL + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  // The reply is read as JSON whatever its status; a body that is no JSON fails here.
  const data = await res.json();
  return { res, data: data !== null && typeof data === 'object' ? data : {} };
}

export async function logout() {
  const email = getEmail();
  if (email) {
    try {
      await fetch(BASE_URL + '/logout', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email, token: await getToken() }),
      });
    } catch {
      // Sign-out goes on offline too.
    }
  }
  await clearAuth();
  window.location.href = 'index.html';
}

export async function loginWithEmail(email, password) {
  const { res, data } = await postJson('/login', {
    email,
    password,
    deviceId: getOrCreateDeviceId(),
    deviceInfo: getDeviceInfo(),
  });
  if (!res.ok) {
    if (data.code === 'ALREADY_LOGGED_IN') {
      throw new Error(data.message || 'This account is already signed in on another device.');
    }
    throw new Error(data.message || 'Invalid credentials.');
  }
  await saveAuth(data, email);
  window.location.href = 'home.html';
}

export async function signupWithEmail(username, email, password) {
  const { res, data } = await postJson('/register', {
    username,
    email,
    password,
    deviceId: getOrCreateDeviceId(),
    deviceInfo: getDeviceInfo(),
  });
  if (!res.ok) throw new Error(data.message || 'Could not create account.');
}

// ---- browser sign-in ----

function bridge() {
  return window.__KORVANE__;
}

export async function triggerSocialSignIn(provider) {
  const b = bridge();
  if (!b) {
    showToast('Social login is only available in the desktop app.', 'error');
    return;
  }
  await b.core.invoke('store_app_url', { url: window.location.href });

  const authUrl = `${DESKTOP_AUTH_URL}?provider=${provider}&port=${CALLBACK_PORT}&v=${Date.now()}`;

  const overlay = document.getElementById('authModalOverlay');
  const title = document.getElementById('authModalTitle');
  const openBtn = document.getElementById('modalOpenBtn');
  const copyBtn = document.getElementById('modalCopyBtn');
  const cancelBtn = document.getElementById('modalCancelBtn');
  if (!overlay) return;

  if (title) title.textContent = 'Sign In with ' + provider.charAt(0).toUpperCase() + provider.slice(1);
  overlay.classList.add('show');

  if (openBtn) {
    openBtn.onclick = () => {
      b.core.invoke('open_in_browser', { url: authUrl })
        .then(() => showToast('Browser launched.', 'success'))
        .catch(() => showToast('Failed to launch browser.', 'error'));
    };
  }
  if (copyBtn) {
    copyBtn.onclick = () => {
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(authUrl))
        .then(() => {
          copyBtn.textContent = 'Link Copied! ✓';
          copyBtn.style.borderColor = 'var(--accent-green)';
          copyBtn.style.color = 'var(--accent-green)';
          setTimeout(() => {
            copyBtn.textContent = 'Copy Link Manually';
            copyBtn.style.borderColor = '';
            copyBtn.style.color = '';
          }, 2000);
        })
        .catch(() => showToast('Failed to copy link.', 'error'));
    };
  }
  if (cancelBtn) {
    cancelBtn.onclick = () => overlay.classList.remove('show');
  }
}

export async function checkSocialAuthResult() {
  const b = bridge();
  if (!b) return;
  let result = null;
  try {
    result = await b.core.invoke('check_auth_result');
  } catch {
    return;
  }
  if (Array.isArray(result) && result.length === 2) {
    const [token, email] = result;
    try {
      await saveAuth({ token, id: null, username: null, email }, email);
    } catch (err) {
      showToast(err.message, 'error', 5000);
      return;
    }
    window.location.href = 'home.html';
  }
}
