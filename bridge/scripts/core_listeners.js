// The page end of event delivery: the native side calls this with the event
// and the ids of the listeners it matched.
(function (bridge, tableName) {
  'use strict';
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  Object.defineProperty(window, $LISTENERS_FUNCTION$, {
    value: function (eventData, ids) {
      const table = window[tableName];
      const listeners = table && hasOwn(table, eventData.event) ? table[eventData.event] : {};
      for (let i = 0; i < ids.length; i++) {
        const id = ids[i];
        if (!hasOwn(listeners, id)) continue;
        eventData.id = id;
        bridge.runCallback(listeners[id].handlerId, eventData);
      }
    },
  });
})(window[$BRIDGE$], $LISTENERS_OBJECT$);
