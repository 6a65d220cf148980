// The bridge's postMessage. A call goes to the ipc scheme until the scheme
// fails once in this document, and from then on to the message handler.
// The invoke key lives only in this closure. Everything on the path of the
// key is taken now, so page code that later replaces fetch, Headers,
// Response or Promise methods, JSON or String methods never sees it. Replies
// are the page's own: it can read them (see core_invoke.js).
(function (invokeKey, serialize) {
  'use strict';
  const bridge = window[$BRIDGE$];
  const bind = Function.prototype.bind;
  const call = Function.prototype.call;
  // uncurry(f)(self, a, b) is self.f(a, b) with nothing looked up at call time.
  const uncurry = (f) => bind.call(call, f);

  const fetch = bind.call(window.fetch, window);
  const then = uncurry(Promise.prototype.then);
  const responseHeaders = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get);
  const responseText = uncurry(Response.prototype.text);
  const responseBytes = uncurry(Response.prototype.arrayBuffer);
  const headersGet = uncurry(Headers.prototype.get);
  const headersForEach = uncurry(Headers.prototype.forEach);
  const Headers_ = Headers;
  const TypeError_ = TypeError;
  const isArray = Array.isArray;
  const String_ = String;
  const RangeError_ = RangeError;
  const charCodeAt = uncurry(String.prototype.charCodeAt);
  const maxBody = $MAX_BODY$;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const keys = Object.keys;
  const toLowerCase = uncurry(String.prototype.toLowerCase);
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const encode = encodeURIComponent;
  const stub = window.ipc;
  const postToHandler = stub ? stub.postMessage : null;

  const ipcBase = $IPC_SCHEME$ + '://localhost/';
  const callbackHeader = $CALLBACK_HEADER$;
  const errorHeader = $ERROR_HEADER$;
  const keyHeader = $INVOKE_KEY_HEADER$;
  const responseHeader = $RESPONSE_HEADER$;
  // Our headers win over a caller's header of the same name in any case.
  const ours = { __proto__: null, 'content-type': true };
  ours[toLowerCase(callbackHeader)] = true;
  ours[toLowerCase(errorHeader)] = true;
  ours[toLowerCase(keyHeader)] = true;
  const keyMember = '{' + stringify($INVOKE_KEY_FIELD$) + ':' + stringify(invokeKey);

  let blocked = false;

  // options.headers in any form fetch takes (a Headers object, [name, value]
  // pairs or a record), as a record without a prototype; a name given twice,
  // in any case, gets its values joined, as fetch does.
  function headerRecord(init) {
    const record = { __proto__: null };
    const spelled = { __proto__: null };
    const add = function (name, value) {
      const lower = toLowerCase(name);
      const key = spelled[lower];
      if (key === undefined) {
        spelled[lower] = name;
        record[name] = value;
      } else {
        record[key] = record[key] + ', ' + value;
      }
    };
    if (init === undefined || init === null) return record;
    if (typeof init !== 'object') {
      throw new TypeError_('options.headers must be a Headers object, an array of [name, value] pairs or a record');
    }
    if (isArray(init)) {
      for (let i = 0; i < init.length; i++) {
        const pair = init[i];
        if (!isArray(pair) || pair.length !== 2) {
          throw new TypeError_('each entry of options.headers must be a [name, value] pair');
        }
        add(String_(pair[0]), String_(pair[1]));
      }
    } else if (init instanceof Headers_) {
      headersForEach(init, function (value, name) {
        add(name, value);
      });
    } else {
      const names = keys(init);
      for (let i = 0; i < names.length; i++) add(names[i], init[names[i]]);
    }
    return record;
  }

  function postMessage(message) {
    if (blocked) {
      sendToHandler(message);
      return;
    }
    const body = serialize(message.payload);
    // Objects without a prototype: fetch reads them with no page code run.
    const headers = { __proto__: null };
    const extra = headerRecord(message.options ? message.options.headers : undefined);
    const names = keys(extra);
    for (let i = 0; i < names.length; i++) {
      if (!ours[toLowerCase(names[i])]) headers[names[i]] = extra[names[i]];
    }
    headers['Content-Type'] = body.type;
    headers[callbackHeader] = '' + message.callback;
    headers[errorHeader] = '' + message.error;
    headers[keyHeader] = invokeKey;

    function fallBack(error) {
      console.warn('Brintle: the ipc scheme failed; calls use the message handler from now on.', error);
      blocked = true;
      // Outside the call's own turn: a refusal here must settle it.
      try {
        postMessage(message);
      } catch (refused) {
        bridge.runCallback(message.error, refused);
      }
    }

    const request = fetch(ipcBase + encode(message.cmd), {
      __proto__: null,
      method: 'POST',
      headers: headers,
      body: body.data,
    });
    then(request, function (response) {
      const replyHeaders = responseHeaders(response);
      const target = headersGet(replyHeaders, responseHeader) === 'ok' ? message.callback : message.error;
      const type = headersGet(replyHeaders, 'Content-Type') || '';
      const comma = indexOf(type, ',');
      const kind = comma < 0 ? type : slice(type, 0, comma);
      const json = kind === 'application/json';
      // JSON is parsed here, not by the response, so that no promise of ours
      // settles with the reply object.
      const reading = json || kind === 'text/plain' ? responseText(response) : responseBytes(response);
      then(reading, function (value) {
        let data;
        try {
          data = json ? parse(value) : value;
        } catch (error) {
          fallBack(error);
          return;
        }
        bridge.runCallback(target, data);
      }, fallBack);
    }, fallBack);
  }

  // The size in UTF-8, counted only near the limit.
  function tooLarge(text) {
    if (text.length > maxBody) return true;
    if (text.length * 3 <= maxBody) return false;
    let size = 0;
    for (let i = 0; i < text.length; i++) {
      const unit = charCodeAt(text, i);
      size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit >= 0xd800 && unit < 0xe000 ? 2 : 3;
    }
    return size > maxBody;
  }

  function sendToHandler(message) {
    const options = { __proto__: null };
    const given = message.options;
    if (given) {
      const names = keys(given);
      for (let i = 0; i < names.length; i++) options[names[i]] = given[names[i]];
      if (given.headers !== undefined) options.headers = headerRecord(given.headers);
    }
    options.customProtocolIpcBlocked = blocked;
    const rest = serialize({
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
    }).data;
    // The key joins the text only after page code (toJSON, the to-IPC hook)
    // has had its turn.
    const text = rest === '{}' ? keyMember + '}' : keyMember + ',' + slice(rest, 1);
    // The native side would drop it unanswered.
    if (tooLarge(text)) throw new RangeError_('message is larger than ' + maxBody + ' bytes');
    postToHandler(text);
  }

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
})($INVOKE_KEY$, $SERIALIZE$);
