// The native side's cost of one bridge call that ends in a refusal, on each
// transport, from the request as the web view layer hands it over to the
// reply ready for the engine: no engine, no page.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/url.h"
#include "bridge/bridge.h"
#include "bridge/core_authority.h"
#include "bridge/names.h"

namespace brintle::bridge {
namespace {

// The fixture's bridge and both kinds of call must share this key, so that each call carries the
// one the bridge was built with.
constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kOrigin = "http://127.0.0.1:24613";

// Adds each reply's body length to a counter it does not own; the counter must outlive the
// responder.
class CountingResponder final : public base::SchemeResponder {
public:
    explicit CountingResponder(std::size_t& bytes) : m_bytes(bytes) {}
    void respond(base::SchemeResponse response) override { m_bytes += response.body.size(); }

private:
    std::size_t& m_bytes;
};

// Member order matters: the bridge refers to the authority, so it is built after it and destroyed
// before it. The reply callback captures this, so a Fixture must stay where it was constructed.
struct Fixture {
    std::unique_ptr<AccessAuthority> authority = build_core_authority();
    std::size_t bytes = 0;
    // Replies on both transports end up in bytes: scheme replies through CountingResponder,
    // message replies as scripts handed to the second host callback. The first callback turns a
    // label into a call site made of that label twice.
    Bridge bridge{InvokeKey::from_text(std::string(kKey)), *authority, *base::parse_url(std::string(kOrigin) + "/app/"),
                  BridgeHost{[](const std::string& label) { return std::optional<CallSite>(CallSite{label, label}); },
                             [this](const std::string&, const std::string& script) { bytes += script.size(); }}};
};

// Asks for plugin:app|version, with ':' and '|' percent-encoded in the path as %3A and %7C.
base::SchemeRequest scheme_request() {
    base::SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/plugin%3Aapp%7Cversion";
    // As the engine hands them over, its own headers around the page's.
    r.headers = {{"Origin", std::string(kOrigin)},
                 {"Referer", std::string(kOrigin) + "/app/"},
                 {"Accept", "*/*"},
                 {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
                 {"Content-Type", "application/json"},
                 {std::string(names::kCallbackHeader), "3581698123"},
                 {std::string(names::kErrorHeader), "1240712345"},
                 {std::string(names::kInvokeKeyHeader), std::string(kKey)}};
    r.body = {'{', '}'};
    r.webview_label = "main";
    return r;
}

// The request is built once and reused, but the time per call includes allocating a responder.
void BM_SchemeRefusal(benchmark::State& state) {
    Fixture f;
    const base::SchemeRequest request = scheme_request();
    for (auto _ : state) f.bridge.on_ipc_request(request, std::make_unique<CountingResponder>(f.bytes));
    if (f.bytes == 0) state.SkipWithError("no reply");
}
BENCHMARK(BM_SchemeRefusal);

void BM_MessageRefusal(benchmark::State& state) {
    Fixture f;
    // Carries the same command, ids, key and empty payload as scheme_request, so the two results
    // can be compared.
    const std::string body = "{\"" + std::string(names::kInvokeKeyField) + "\":\"" + std::string(kKey) +
                             "\",\"cmd\":\"plugin:app|version\",\"callback\":3581698123,\"error\":1240712345,"
                             "\"options\":{\"customProtocolIpcBlocked\":true},\"payload\":{}}";
    const std::string frame = std::string(kOrigin) + "/app/message";
    for (auto _ : state) f.bridge.on_message("main", body, frame);
    if (f.bytes == 0) state.SkipWithError("no reply");
}
BENCHMARK(BM_MessageRefusal);

}  // namespace
}  // namespace brintle::bridge
