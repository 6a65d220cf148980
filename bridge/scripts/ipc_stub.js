// The global `ipc`: one frozen member that hands a string to the native
// message handler. The handler and its postMessage are taken now, so page
// code that runs later cannot stand between a call and the native side.
// The global itself stays configurable: a page's own top-level `let ipc`
// would otherwise be a syntax error, and the transport keeps its own copy.
(function (handlerName) {
  'use strict';
  const handler = window.webkit.messageHandlers[handlerName];
  const post = Function.prototype.bind.call(handler.postMessage, handler);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function postMessage(s) {
        post(s);
      },
    }),
    writable: true,
    configurable: true,
  });
})($MESSAGE_HANDLER$);
