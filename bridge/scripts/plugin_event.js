// The event plugin's global. A plugin script is the body of a function.
const bridge = window[$BRIDGE$];
const tableName = $LISTENERS_OBJECT$;
Object.defineProperty(window, $EVENT_PLUGIN_GLOBAL$, {
  value: {
    unregisterListener: function (event, eventId) {
      const table = window[tableName];
      const listeners = table && table[event];
      const listener = listeners && listeners[eventId];
      if (listener) bridge.unregisterCallback(listener.handlerId);
    },
  },
});
