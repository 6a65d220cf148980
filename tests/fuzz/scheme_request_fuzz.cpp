// Arbitrary ipc-scheme requests through the request parser. Each header the
// parser looks for is left out, given a valid value or given fuzzed bytes, so
// that most inputs get past the early checks. An accepted request must hold
// fields within their types: a UTF-8 command, a plain-text key, an origin
// that reads back as the same URL, the callback numbers the headers carried,
// and a JSON body no deeper than the bound that holds no raw NUL.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "tests/fuzz/check.h"
#include "base/percent.h"
#include "base/url.h"
#include "bridge/json.h"
#include "bridge/names.h"
#include "bridge/scheme_request.h"

namespace {

using namespace brintle;
using fuzz::depth;
using fuzz::require;

// The headers are decimal numbers; leading zeros are allowed and carry nothing.
bool same_number(std::uint32_t value, std::string_view text) {
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    return std::to_string(value) == text;
}

void add_header(FuzzedDataProvider& in, base::HeaderList& headers, std::string_view name, std::string_view valid) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return;  // left out
        case 1:
            headers.emplace_back(name, valid);
            return;
        default:
            headers.emplace_back(name, in.ConsumeRandomLengthString(64));
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    base::SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/" + in.ConsumeRandomLengthString(128);
    add_header(in, request.headers, "Content-Type", in.ConsumeBool() ? "application/json" : "application/octet-stream");
    add_header(in, request.headers, bridge::names::kInvokeKeyHeader, "00000%nSc000000%nSc0");
    add_header(in, request.headers, "Origin", "http://127.0.0.1:24613");
    add_header(in, request.headers, bridge::names::kCallbackHeader, "4294967295");
    add_header(in, request.headers, bridge::names::kErrorHeader, "0");
    const auto extra = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < extra; ++i)
        request.headers.emplace_back(in.ConsumeRandomLengthString(16), in.ConsumeRandomLengthString(32));
    if (!request.headers.empty() && in.ConsumeBool()) std::swap(request.headers.front(), request.headers.back());
    request.body = in.ConsumeRemainingBytes<std::uint8_t>();
    const base::SchemeRequest sent = request;

    const auto call = bridge::parse_scheme_request(std::move(request));
    if (!call) {
        require(call.error().kind == base::ErrorKind::SchemeRequest && !call.error().message.empty());
        return 0;
    }
    require(base::utf8_lossy(call->command) == call->command);
    require(bridge::is_header_text(call->invoke_key));
    require(call->invoke_key == *bridge::find_header(sent.headers, bridge::names::kInvokeKeyHeader));
    const auto origin = base::parse_url(call->url);
    require(origin && origin->href() == call->url);
    require(same_number(call->callback, *bridge::find_header(sent.headers, bridge::names::kCallbackHeader)));
    require(same_number(call->error, *bridge::find_header(sent.headers, bridge::names::kErrorHeader)));
    require(call->headers == sent.headers);
    if (const auto* json = std::get_if<nlohmann::json>(&call->body)) {
        require(depth(*json) <= bridge::kMaxJsonDepth);
        require(std::find(sent.body.begin(), sent.body.end(), 0) == sent.body.end());
    } else
        require(std::get<bridge::Bytes>(call->body) == sent.body);
    return 0;
}
