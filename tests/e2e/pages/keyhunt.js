// Replaces the globals the bridge might use, before and after load, with
// wrappers that collect every string they are handed; then makes calls on
// every payload shape and tries each 20-character candidate as the key. A
// candidate that gets an answer is the key.
const KEY_CHARS = /[^0-9a-zA-Z.\-:+=^!/*?&<>()[\]{}@%$#]+/;
const candidates = new Set();
const hooked = new Set();
// The wrappers call page code (this file) that may itself reach a wrapper.
let inside = false;

function collect(value, depth) {
  if (depth > 3 || value === null || value === undefined) return;
  if (typeof value === 'string') {
    for (const part of value.split(KEY_CHARS))
      for (let i = 0; i + 20 <= part.length; i++) candidates.add(part.substr(i, 20));
    return;
  }
  if (typeof value === 'object' || typeof value === 'function') {
    try {
      if (typeof value === 'function') collect(Function.prototype.toString.call(value), depth + 1);
      for (const k of Reflect.ownKeys(value)) {
        if (typeof k === 'string') collect(k, depth + 1);
        const d = Reflect.getOwnPropertyDescriptor(value, k);
        if (d && 'value' in d) collect(d.value, depth + 1);
      }
    } catch (e) {}
  }
}

function wrap(owner, name, label) {
  const original = owner[name];
  if (typeof original !== 'function') return;
  const wrapper = function (...args) {
    if (!inside) {
      inside = true;
      try {
        hooked.add(label);
        args.forEach((a) => collect(a, 0));
        collect(this, 2);
      } finally {
        inside = false;
      }
    }
    return new.target ? Reflect.construct(original, args, new.target) : original.apply(this, args);
  };
  if (original.prototype) wrapper.prototype = original.prototype;
  try { Object.defineProperty(owner, name, {value: wrapper, writable: true, configurable: true}); } catch (e) {}
}

function hookAll(when) {
  wrap(window, 'fetch', when + ' fetch');
  wrap(window, 'Headers', when + ' Headers');
  for (const n of ['append', 'set', 'get']) wrap(Headers.prototype, n, when + ' Headers.' + n);
  wrap(JSON, 'stringify', when + ' JSON.stringify');
  wrap(JSON, 'parse', when + ' JSON.parse');
  wrap(window, 'Promise', when + ' Promise');
  for (const n of ['then', 'catch', 'finally']) wrap(Promise.prototype, n, when + ' Promise.' + n);
  wrap(Object, 'defineProperty', when + ' Object.defineProperty');
  wrap(Object, 'keys', when + ' Object.keys');
  wrap(Object, 'assign', when + ' Object.assign');
  wrap(Function.prototype, 'toString', when + ' toString');
  for (const n of ['push', 'map', 'forEach', 'join', 'concat', 'slice', Symbol.iterator])
    wrap(Array.prototype, n, when + ' Array.' + String(n));
  for (const n of ['slice', 'indexOf', 'toLowerCase', 'concat'])
    wrap(String.prototype, n, when + ' String.' + n);
  // Setters on Object.prototype for every name the bridge could write.
  for (const n of ['Brintle-Invoke-Key', '__BRINTLE_INVOKE_KEY__', 'headers', 'body', 'key', 'invokeKey']) {
    try {
      Object.defineProperty(Object.prototype, n, {configurable: true,
        set(v) {
          collect(v, 0);
          Object.defineProperty(this, n, {value: v, writable: true, enumerable: true, configurable: true});
        },
        get() { return undefined; }});
    } catch (e) {}
  }
}
hookAll('before');

async function hunt() {
  const b = window.__BRINTLE__;
  const answers = [];
  const shapes = [{}, {a: 1}, new Map([['k', 'v']]), new Uint8Array([1, 2]), new ArrayBuffer(4), [1, 2],
                  {__BRINTLE_TO_IPC_KEY__: () => ({x: 1})}, {toJSON() { return 'j'; }}];
  for (const payload of shapes)
    answers.push(await b.invoke('plugin:app|version', payload, {headers: {'X-A': 'b'}}).then(() => 'resolved', (e) => e));
  collect(b, 0);
  collect(window.ipc, 0);
  for (const k of Object.getOwnPropertyNames(window)) if (/brintle|ipc/i.test(k)) collect(window[k], 0);
  // Every candidate goes to the message handler; the right key would get the
  // refusal back through the callback registered for it.
  const tried = [...candidates];
  const seen = {count: 0};
  for (const c of tried) forgedPost(c, seen);
  // Messages are handled in order: once a later call is answered, an answer
  // to any candidate would have run already.
  const last = {count: 0};
  forgedPost(WRONG_KEY, last);
  answers.push(await b.invoke('plugin:app|version').then(() => 'resolved', (e) => e));
  return {answers, candidates: tried.length, found: seen.count, hooked: [...hooked].sort()};
}
