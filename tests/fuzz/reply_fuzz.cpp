// Arbitrary values through the reply writers. The script handed to the page
// calls the bridge's runCallback with the right identifier and a value that
// reads back as the one answered (as a literal, or as JSON.parse of a string
// literal when large); strings that are not UTF-8 are written, not thrown on;
// the scheme reply's body reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "tests/fuzz/check.h"
#include "base/percent.h"
#include "bridge/json.h"
#include "bridge/names.h"
#include "bridge/reply.h"

namespace {

using namespace brintle;
using fuzz::require;
using nlohmann::json;

// The value argument of "...runCallback(<id>, <value>)" as JSON.
json value_of(const std::string& script, uint32_t id) {
    const std::string head =
        "window[" + bridge::dump_json(bridge::names::kBridgeGlobal) + "].runCallback(" + std::to_string(id) + ", ";
    require(script.starts_with(head) && script.ends_with(")"));
    std::string value = script.substr(head.size(), script.size() - head.size() - 1);
    if (value.starts_with("JSON.parse(")) {
        require(value.size() > bridge::kJsonParseThreshold);
        value = json::parse(value.substr(11, value.size() - 12)).get<std::string>();
    }
    return json::parse(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto callback = in.ConsumeIntegral<uint32_t>();
    const auto error = in.ConsumeIntegral<uint32_t>();
    const bool as_failure = in.ConsumeBool();
    const bool raw_string = in.ConsumeBool();
    const std::string text = in.ConsumeRemainingBytesAsString();

    json value;
    if (raw_string) {
        value = text;  // any bytes, not only UTF-8
    } else {
        auto parsed = bridge::parse_json(text);
        if (!parsed) return 0;
        value = std::move(*parsed);
    }
    const std::string dumped = bridge::dump_json(value);
    const json expected = json::parse(dumped);  // what the page can receive
    if (raw_string) {
        const auto& received = expected.get_ref<const std::string&>();
        require(base::utf8_lossy(received) == received);
        if (base::utf8_lossy(text) == text) require(received == text);
    } else {
        require(expected == value);
    }

    const bridge::InvokeResponse response = as_failure ? bridge::InvokeResponse(bridge::reply::Failure{value})
                                                       : bridge::InvokeResponse(bridge::reply::Json{dumped});
    require(value_of(bridge::run_callback_script(callback, error, response), as_failure ? error : callback) ==
            expected);

    const auto reply = bridge::scheme_reply(response);
    require(reply.status == 200);
    require(json::parse(reply.body) == expected);

    const bridge::Bytes bytes(text.begin(), text.end());
    const auto raw = bridge::scheme_reply(bridge::reply::Raw{bytes});
    require(raw.status == 200 && raw.body == bytes);
    require(value_of(bridge::run_callback_script(callback, error, bridge::reply::Raw{bytes}), callback) == json(bytes));

    const std::string console = bridge::console_error_script(text);
    require(console.starts_with("console.error(") && console.ends_with(")"));
    const auto logged = json::parse(console.substr(14, console.size() - 15)).get<std::string>();
    require(base::utf8_lossy(logged) == logged);
    return 0;
}
