// The minimal page-side invoke the bridge benches compare the app's page
// scripts with: the app's names and headers, nothing checked or hidden.
#pragma once

#include <string>
#include <string_view>

#include "bridge/names.h"

namespace brintle::bench {

// Gives a lookup on window, for example window["x"] for the name x. The name goes in unescaped, so
// it must hold no quote, backslash or line break.
inline std::string global(std::string_view name) { return "window[\"" + std::string(name) + "\"]"; }

// Calls the scheme until it fails once, then the message handler, as the
// app's transport does; settles each call with what the program answers.
inline std::string minimal_invoke() {
    // Each call takes two ids from next: 1 and 2 for the first call, 3 and 4 for the second.
    // Whichever id is answered first also deletes the other's entry, so a later answer finds
    // nothing. Only a rejected fetch sets blocked; the same call is then sent again with its ids
    // unchanged, so its promise can still settle. On the message path the reply has to come
    // through runCallback. In the message, error stands before payload, so a text search for the
    // error field, such as raw_engine's, meets the call's own id first.
    return "(() => {\n"
           "  const pending = new Map();\n"
           "  let next = 1, blocked = false;\n"
           "  const settle = (id, data) => { const p = pending.get(id); if (p) { pending.delete(id); p(data); } };\n"
           "  function send(cmd, payload, callback, error) {\n"
           "    if (blocked) {\n"
           "      window.webkit.messageHandlers['" +
           std::string(bridge::names::kMessageHandler) +
           "'].postMessage(JSON.stringify("
           "{'" +
           std::string(bridge::names::kInvokeKeyField) +
           "': 'k', cmd, callback, error, options: {}, payload}));\n"
           "      return;\n"
           "    }\n"
           "    fetch('" +
           std::string(bridge::names::kIpcScheme) +
           "://localhost/' + encodeURIComponent(cmd), {method: 'POST',\n"
           "      headers: {'Content-Type': 'application/json', '" +
           std::string(bridge::names::kCallbackHeader) +
           "': '' + callback,\n"
           "                '" +
           std::string(bridge::names::kErrorHeader) + "': '' + error, '" +
           std::string(bridge::names::kInvokeKeyHeader) +
           "': 'k'},\n"
           "      body: JSON.stringify(payload)})\n"
           "      .then((r) => r.text().then((t) => settle(r.headers.get('" +
           std::string(bridge::names::kResponseHeader) +
           "') === 'ok' ? callback : error, JSON.parse(t))),\n"
           "            () => { blocked = true; send(cmd, payload, callback, error); });\n"
           "  }\n"
           "  " +
           global(bridge::names::kBridgeGlobal) +
           " = {\n"
           "    runCallback: settle,\n"
           "    invoke(cmd, payload = {}) {\n"
           "      return new Promise((resolve, reject) => {\n"
           "        const callback = next++, error = next++;\n"
           "        pending.set(callback, (d) => { pending.delete(error); resolve(d); });\n"
           "        pending.set(error, (d) => { pending.delete(callback); reject(d); });\n"
           "        send(cmd, payload, callback, error);\n"
           "      });\n"
           "    },\n"
           "  };\n"
           "})();\n";
}

}  // namespace brintle::bench
