#include "bridge/message.h"

#include "bridge/json.h"
#include "bridge/names.h"
#include "bridge/scheme_request.h"

namespace brintle::bridge {

namespace {

using nlohmann::json;

std::unexpected<base::Error> fail(std::string_view why) {
    return base::fail(base::ErrorKind::Message, "JSON error: " + std::string(why));
}

const json* member(const json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

base::Result<uint32_t> callback_id(const json& message, std::string_view name) {
    const json* value = member(message, name);
    if (!value) return fail("missing field `" + std::string(name) + "`");
    if (!value->is_number_unsigned() || value->get<uint64_t>() > UINT32_MAX)
        return fail("field `" + std::string(name) + "` must be an unsigned 32-bit integer");
    return static_cast<uint32_t>(value->get<uint64_t>());
}

bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!token) return false;
    }
    return true;
}

base::Result<base::HeaderList> headers_of(const json& options) {
    base::HeaderList out;
    const json* headers = member(options, "headers");
    if (!headers || headers->is_null()) return out;
    if (!headers->is_object()) return fail("field `options.headers` must be an object");
    for (const auto& [name, value] : headers->items()) {
        if (!is_header_name(name)) return fail("invalid header name in `options.headers`");
        if (!value.is_string() || !is_header_text(value.get_ref<const std::string&>()))
            return fail("the value of header `" + name + "` must be a string of visible ASCII");
        out.emplace_back(name, value.get<std::string>());
    }
    return out;
}

}  // namespace

base::Result<InvokeRequest> parse_message(std::string_view body, std::string frame_url) {
    if (body.size() > kMaxBodyBytes) return fail("message is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    auto parsed = parse_json(body);
    if (!parsed) return fail(parsed.error().message);
    json& message = *parsed;
    if (!message.is_object()) return fail("the message must be an object");

    InvokeRequest call;
    const json* cmd = member(message, "cmd");
    if (!cmd) return fail("missing field `cmd`");
    if (!cmd->is_string()) return fail("field `cmd` must be a string");
    call.command = cmd->get<std::string>();

    auto callback = callback_id(message, "callback");
    if (!callback) return std::unexpected(callback.error());
    call.callback = *callback;
    auto error = callback_id(message, "error");
    if (!error) return std::unexpected(error.error());
    call.error = *error;

    const json* key = member(message, names::kInvokeKeyField);
    if (!key) return fail("missing field `" + std::string(names::kInvokeKeyField) + "`");
    if (!key->is_string()) return fail("field `" + std::string(names::kInvokeKeyField) + "` must be a string");
    call.invoke_key = key->get<std::string>();

    if (const json* options = member(message, "options"); options && !options->is_null()) {
        if (!options->is_object()) return fail("field `options` must be an object");
        if (const json* blocked = member(*options, "customProtocolIpcBlocked"); blocked && !blocked->is_boolean())
            return fail("field `options.customProtocolIpcBlocked` must be a boolean");
        auto headers = headers_of(*options);
        if (!headers) return std::unexpected(headers.error());
        call.headers = std::move(*headers);
    }

    auto payload = message.find("payload");
    if (payload == message.end()) return fail("missing field `payload`");
    call.body = std::move(*payload);
    call.url = std::move(frame_url);
    return call;
}

}  // namespace brintle::bridge
