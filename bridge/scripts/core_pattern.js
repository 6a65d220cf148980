// The pattern record, frozen all the way down.
(function (bridge, record) {
  'use strict';
  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  Object.defineProperty(bridge, $PATTERN_MEMBER$, { value: deepFreeze(record) });
})(window[$BRIDGE$], $PATTERN$);
