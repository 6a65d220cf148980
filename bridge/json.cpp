#include "bridge/json.h"

#include <optional>
#include <string>

namespace brintle::bridge {

namespace {

// The byte offset where nesting first passes the bound, if it does. Brackets
// inside strings do not count; malformed text is left to the parser.
std::optional<std::size_t> too_deep_at(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth) return i;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ...".
std::string description(const char* what) {
    std::string_view text(what);
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

}  // namespace

base::Result<nlohmann::json> parse_json(std::string_view text) {
    // The library takes a NUL after a complete value as the end of the input,
    // so `{...}` NUL `junk` would pass as `{...}`; JSON never holds a raw NUL.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return base::fail(base::ErrorKind::Json,
                          "parse error at byte " + std::to_string(nul + 1) + ": a raw NUL byte is not valid JSON");
    if (auto at = too_deep_at(text))
        return base::fail(base::ErrorKind::Json, "nesting deeper than " + std::to_string(kMaxJsonDepth) +
                                                     " levels at byte " + std::to_string(*at + 1));
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return base::fail(base::ErrorKind::Json, description(e.what()));
    }
}

std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brintle::bridge
