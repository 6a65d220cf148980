// Turns a payload into a request body: raw bytes as they are, anything else as
// JSON with Maps, byte arrays and objects that know their own IPC form
// rewritten. Evaluates to the function; what it calls is taken now.
(function (toIpcKey) {
  'use strict';
  const call = Function.prototype.call;
  const uncurry = (f) => Function.prototype.bind.call(call, f);
  const getter = (proto, name) => uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  const stringify = JSON.stringify;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const isView = ArrayBuffer.isView;
  const Uint8Array_ = Uint8Array;
  // Brand checks through getters taken now, not instanceof, which page code
  // can redirect (Symbol.hasInstance) to see every value passing through.
  const mapSize = getter(Map.prototype, 'size');
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayTag = getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag);
  const is = (check, value) => {
    try {
      check(value);
      return true;
    } catch (error) {
      return false;
    }
  };
  const isMap = (value) => is(mapSize, value);
  const isArrayBuffer = (value) => is(bufferLength, value);
  const isUint8Array = (value) => typedArrayTag(value) === 'Uint8Array';
  // Arrays and objects of the plain prototypes, nearly every value, skip the
  // brand checks: a failed check throws, and a throw costs the engine more
  // than the rest of a call.
  const getPrototypeOf = Object.getPrototypeOf;
  const isArray = Array.isArray;
  const objectPrototype = Object.prototype;
  const isPlain = (value) => {
    if (isArray(value)) return true;
    const proto = getPrototypeOf(value);
    return proto === objectPrototype || proto === null;
  };

  function replacer(key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (isPlain(value)) return toIpcKey in value ? value[toIpcKey]() : value;
    if (isMap(value)) return fromEntries(value);
    if (isUint8Array(value)) return arrayFrom(value);
    if (isArrayBuffer(value)) return arrayFrom(new Uint8Array_(value));
    if (toIpcKey in value) return value[toIpcKey]();
    return value;
  }

  return function serialize(value) {
    const plain = value === null || typeof value !== 'object' || isPlain(value);
    if (!plain && (isArrayBuffer(value) || isView(value))) {
      return { __proto__: null, type: 'application/octet-stream', data: value };
    }
    // An Array goes as JSON too: as a fetch body it would be sent as its
    // comma-joined text.
    return { __proto__: null, type: 'application/json', data: stringify(value, replacer) };
  };
})($TO_IPC_KEY$)
