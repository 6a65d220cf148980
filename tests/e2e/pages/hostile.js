// Shared by the hostile pages: forged calls that bypass the bridge object,
// and a watch on the page's console for replies that arrive for nobody.
const bridge = window.__BRINTLE__;
const REFUSED = 'Command plugin:app|version not allowed by ACL';
const WRONG_KEY = '00000000000000000000';

// A POST to the ipc scheme as the transport would send it, with our own key.
function forgedFetch(key, extra, signal) {
  const headers = {'Content-Type': 'application/json', 'Brintle-Callback': '1', 'Brintle-Error': '2'};
  if (key !== null) headers['Brintle-Invoke-Key'] = key;
  Object.assign(headers, extra || {});
  return fetch('ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', headers, body: '{}', signal});
}

// A message to the handler with a callback the page registered itself, so a
// reply (there must be none) would be seen.
function forgedPost(key, seen) {
  const id = bridge.transformCallback(() => seen.count++, true);
  const message = {cmd: 'plugin:app|version', callback: id, error: id, payload: {}, options: {}};
  if (key !== null) message.__BRINTLE_INVOKE_KEY__ = key;
  window.ipc.postMessage(JSON.stringify(message));
}

// Resolves with 'answered' or 'silent' after ms.
function answeredWithin(promise, ms) {
  return Promise.race([promise.then(() => 'answered', () => 'failed'),
                       new Promise((r) => setTimeout(() => r('silent'), ms))]);
}

const consoleSeen = {warn: [], error: []};
for (const level of ['warn', 'error']) {
  const original = console[level].bind(console);
  console[level] = (...args) => { consoleSeen[level].push(args.map(String).join(' ')); original(...args); };
}

// Resolves once the harness serves path.
async function gate(path) {
  for (;;) {
    if ((await fetch(path, {cache: 'no-store'})).ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
}
