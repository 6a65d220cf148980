// The bridge's ipc: in the only pattern there is, it hands each message to
// the transport unchanged.
(function (bridge) {
  'use strict';
  const post = bridge.postMessage;
  Object.defineProperty(bridge, 'ipc', {
    value: Object.freeze(function ipc(message) {
      post(message);
    }),
  });
})(window[$BRIDGE$]);
