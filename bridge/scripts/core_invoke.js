// The callback registry, convertFileSrc and invoke. What the registry and
// invoke call is taken now, so that page code which later replaces Map,
// Promise or crypto methods cannot break a call. Replies are not private:
// the page sees them through the callback registry it is given, and through
// the promises invoke returns.
(function (bridge) {
  'use strict';
  const bind = Function.prototype.bind;
  const call = Function.prototype.call;
  const uncurry = (f) => bind.call(call, f);
  const defineProperty = Object.defineProperty;
  const hasOwn = uncurry(Object.prototype.hasOwnProperty);
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapHas = uncurry(Map.prototype.has);
  const mapDelete = uncurry(Map.prototype.delete);
  const getRandomValues = bind.call(crypto.getRandomValues, crypto);
  const setInterval_ = bind.call(setInterval, window);
  const clearInterval_ = bind.call(clearInterval, window);
  const encode = encodeURIComponent;
  const Promise_ = Promise;
  const Uint32Array_ = Uint32Array;

  const callbacks = new Map();

  function freshId() {
    const buffer = new Uint32Array_(1);
    do getRandomValues(buffer);
    while (mapHas(callbacks, buffer[0]));
    return buffer[0];
  }

  function transformCallback(callback, once) {
    const id = freshId();
    mapSet(callbacks, id, function (data) {
      if (once) mapDelete(callbacks, id);
      return callback ? callback(data) : undefined;
    });
    return id;
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  function runCallback(id, data) {
    const entry = mapGet(callbacks, id);
    if (entry) return entry(data);
    console.warn(
      'Brintle: no callback is registered under id ' + id + '. This can happen when the page was ' +
        'reloaded while the native side was still running an asynchronous operation.',
    );
    return undefined;
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encode(filePath);
  }

  // Calls made before ipc exists wait here, in order, checked every 50 ms.
  const queue = { __proto__: null };
  let head = 0;
  let tail = 0;
  let timer = null;

  function flush() {
    if (!hasOwn(bridge, 'ipc')) return;
    clearInterval_(timer);
    timer = null;
    while (head < tail) {
      const send = queue[head];
      delete queue[head++];
      send();
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise_(function (resolve, reject) {
      const callback = transformCallback(function (data) {
        resolve(data);
        unregisterCallback(error);
      }, true);
      const error = transformCallback(function (data) {
        reject(data);
        unregisterCallback(callback);
      }, true);
      const message = { __proto__: null, cmd: cmd, callback: callback, error: error, payload: payload, options: options };
      function send() {
        try {
          bridge.ipc(message);
        } catch (thrown) {
          unregisterCallback(callback);
          unregisterCallback(error);
          reject(thrown);
        }
      }
      if (head === tail && hasOwn(bridge, 'ipc')) {
        send();
        return;
      }
      queue[tail++] = send;
      if (timer === null) timer = setInterval_(flush, 50);
    });
  }

  defineProperty(bridge, 'transformCallback', { value: transformCallback });
  defineProperty(bridge, 'unregisterCallback', { value: unregisterCallback });
  defineProperty(bridge, 'runCallback', { value: runCallback });
  defineProperty(bridge, 'callbacks', { value: callbacks });
  defineProperty(bridge, 'convertFileSrc', { value: convertFileSrc });
  defineProperty(bridge, 'invoke', { value: invoke });
})(window[$BRIDGE$]);
