// The page side's cost of one awaited `invoke` that ends in a refusal: the
// app's page scripts beside the minimal `invoke` of raw_engine, in the
// engine's own script engine, with stand-ins for fetch, Response, Headers and
// the message handler that answer at once. No engine, no native side: what
// is left is the scripts' own work (serialising, headers, ids, reply parsing).
#include <jsc/jsc.h>

#include <string>

#include <benchmark/benchmark.h>

#include "bridge/bridge.h"
#include "bridge/names.h"
#include "bridge/scripts.h"
#include "bench/minimal_invoke.h"

namespace {

namespace names = brintle::bridge::names;
using brintle::bench::minimal_invoke;

constexpr int kCallsPerIteration = 1000;

// The engine's objects, as far as the scripts touch them. The refusal comes
// back a microtask later, as JSON text on the scheme and as a value evaluated
// into the page on the message handler.
const char* kStandIns = R"JS(
var window = globalThis;
var console = { warn() {}, error() {}, log() {} };
var setInterval = function () { return 1; };
var clearInterval = function () {};
var seed = 12345;
var crypto = { getRandomValues(b) { for (let i = 0; i < b.length; i++) { seed = (seed * 1103515245 + 12345) >>> 0; b[i] = seed; } return b; } };
var refusal = '"Command plugin:app|version not allowed by ACL"';
var blockScheme = false;
window.webkit = { messageHandlers: { ipc: { postMessage(s) {
  const at = s.indexOf('"error":');
  const id = parseInt(s.slice(at + 8));
  Promise.resolve().then(() => window.__BRINTLE__.runCallback(id, JSON.parse(refusal)));
} } } };
class Headers {
  constructor(o) { this.o = o; }
  get(n) { const v = this.o[n.toLowerCase()]; return v === undefined ? null : v; }
  forEach() {}
}
class Response {
  constructor() { this.h = new Headers({ 'brintle-response': 'error', 'content-type': 'application/json' }); }
  get headers() { return this.h; }
  text() { return Promise.resolve(refusal); }
  arrayBuffer() { return Promise.resolve(new ArrayBuffer(0)); }
}
// Reads the request as the engine would: the init dictionary and each header.
var fetch = function (url, init) {
  if (blockScheme) return Promise.reject(new TypeError('blocked'));
  const method = init.method, body = init.body, headers = init.headers;
  for (const name of Object.keys(headers)) headers[name];
  return Promise.resolve(new Response());
};
)JS";

// The app's scripts up to and including the core; the plugins' scripts are
// not on a call's path.
std::string app_scripts() {
    std::string out = brintle::bridge::ipc_stub_script() + "\n;\n";
    auto scripts = brintle::bridge::webview_scripts(brintle::bridge::transport_script("0123456789abcdefghij"),
                                                    {"main", "main", {}, false});
    for (const std::string& s : scripts) out += s + "\n;\n";
    return out;
}

// The page's loop of awaited calls; the script engine runs the microtasks,
// so each evaluation returns with its calls settled.
const char* kLoop = R"JS(
var settled = 0;
var run = function (n) {
  (async () => {
    for (let i = 0; i < n; i++) {
      try { await window.__BRINTLE__.invoke('plugin:app|version', {}); } catch (e) { if (e === 'Command plugin:app|version not allowed by ACL') settled++; }
    }
  })();
};
)JS";

void sequential(benchmark::State& state, const std::string& scripts, bool message) {
    JSCContext* context = jsc_context_new();
    std::string setup = std::string(kStandIns) + (message ? "blockScheme = true;\n" : "") + scripts + "\n;\n" + kLoop;
    g_object_unref(jsc_context_evaluate(context, setup.c_str(), -1));
    if (JSCException* e = jsc_context_get_exception(context)) {
        state.SkipWithError(jsc_exception_get_message(e));
        g_object_unref(context);
        return;
    }
    const std::string run = "run(" + std::to_string(kCallsPerIteration) + ")";
    g_object_unref(jsc_context_evaluate(context, run.c_str(), -1));  // warm-up
    for (auto _ : state) g_object_unref(jsc_context_evaluate(context, run.c_str(), -1));
    JSCValue* settled = jsc_context_evaluate(context, "settled", -1);
    if (jsc_value_to_int32(settled) != kCallsPerIteration * (static_cast<int>(state.iterations()) + 1))
        state.SkipWithError("not every call ended in the refusal");
    g_object_unref(settled);
    g_object_unref(context);
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_AppScripts_Scheme(benchmark::State& state) { sequential(state, app_scripts(), false); }
void BM_MinimalInvoke_Scheme(benchmark::State& state) { sequential(state, minimal_invoke(), false); }
void BM_AppScripts_Message(benchmark::State& state) { sequential(state, app_scripts(), true); }
void BM_MinimalInvoke_Message(benchmark::State& state) { sequential(state, minimal_invoke(), true); }
BENCHMARK(BM_AppScripts_Scheme)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinimalInvoke_Scheme)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppScripts_Message)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MinimalInvoke_Message)->Unit(benchmark::kMicrosecond);

}  // namespace
