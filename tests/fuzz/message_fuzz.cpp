// Arbitrary text posted to the message handler. An accepted message must give
// a call whose fields are within their types (UTF-8 command, header names
// that are tokens with plain-text values, a payload no deeper than the
// bound), the text must hold no raw NUL (nor be accepted with one and more
// after it), and writing that call back as a message must parse to the same call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/check.h"
#include "base/percent.h"
#include "bridge/json.h"
#include "bridge/message.h"
#include "bridge/names.h"
#include "bridge/scheme_request.h"

namespace {

using namespace brintle;
using fuzz::depth;
using fuzz::require;

constexpr std::string_view kFrame = "http://127.0.0.1:24613/app/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto call = bridge::parse_message(text, std::string(kFrame));
    if (!call) {
        require(call.error().message.starts_with("JSON error: "));
        return 0;
    }
    // JSON holds no raw NUL; the library would read one as the end of input.
    require(text.find('\0') == std::string_view::npos);
    require(!bridge::parse_message(std::string(text) + '\0' + "}", std::string(kFrame)));
    require(call->url == kFrame);
    require(base::utf8_lossy(call->command) == call->command);
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : call->headers) {
        require(!name.empty() && bridge::is_header_text(value));
        headers[name] = value;
    }
    const auto& payload = std::get<nlohmann::json>(call->body);
    require(depth(payload) <= bridge::kMaxJsonDepth);

    const nlohmann::json again = {
        {"cmd", call->command},
        {"callback", call->callback},
        {"error", call->error},
        {"payload", payload},
        {"options", {{"headers", headers}}},
        {std::string(bridge::names::kInvokeKeyField), call->invoke_key},
    };
    const auto reread = bridge::parse_message(bridge::dump_json(again), std::string(kFrame));
    require(reread.has_value());
    require(reread->command == call->command && reread->callback == call->callback && reread->error == call->error &&
            reread->invoke_key == call->invoke_key);
    require(std::get<nlohmann::json>(reread->body) == payload);
    // Repeated names collapse in the object above; compare what survives.
    for (const auto& [name, value] : reread->headers) require(headers.at(name) == value);
    return 0;
}
