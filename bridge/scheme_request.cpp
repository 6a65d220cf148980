/*
 * Reads a scheme request into an InvokeRequest: the command comes from the URL path, the key,
 * origin and callback ids from headers, and the arguments from the body. parse_scheme_request runs
 * the checks one after another and returns at the first failure, so their order decides which
 * message the page sees. The small scanners above it work on a string_view that they shorten from
 * the front, which is how parse_media_type moves through its text.
 */
#include "bridge/scheme_request.h"

#include <charconv>

#include "base/percent.h"
#include "base/url.h"
#include "bridge/json.h"
#include "bridge/names.h"

namespace brintle::bridge {

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kOctetStream = "application/octet-stream";

std::unexpected<base::Error> fail(std::string message) {
    return base::fail(base::ErrorKind::SchemeRequest, std::move(message));
}

// The characters HTTP allows in a token. "/", ";", "=" and the double quote are not among them, so
// take_token stops at these separators.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Cuts the longest run of token characters off the front of s. An empty result leaves s unchanged,
// and parse_media_type treats it as malformed input.
std::string_view take_token(std::string_view& s) {
    std::size_t n = 0;
    while (n < s.size() && is_token_char(s[n])) ++n;
    std::string_view token = s.substr(0, n);
    s.remove_prefix(n);
    return token;
}

void skip_space(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The path of "ipc://localhost/<path>?<query>", without its leading "/".
std::string_view request_path(std::string_view url) {
    if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        url.remove_prefix(scheme_end + 3);
        auto slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    }
    url = url.substr(0, url.find_first_of("?#"));
    if (url.starts_with('/')) url.remove_prefix(1);
    return url;
}

// A header that must be present and plain text.
base::Result<std::string_view> required_text(const base::HeaderList& headers, std::string_view name,
                                             std::string_view missing) {
    auto value = find_header(headers, name);
    if (!value) return fail(std::string(missing));
    if (!is_header_text(*value)) return fail(std::string(name) + " header value must be a string");
    return *value;
}

base::Result<uint32_t> callback_id(const base::HeaderList& headers, std::string_view name) {
    auto text = required_text(headers, name, "missing " + std::string(name) + " header");
    if (!text) return std::unexpected(text.error());
    uint32_t id = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), id);
    // The whole value must be digits that fit 32 bits: "7a" leaves end short of the text,
    // 4294967296 sets ec, and "-1" or "+1" does not parse, as from_chars takes no sign here.
    if (text->empty() || ec != std::errc() || end != text->data() + text->size())
        return fail(std::string(name) + " header value must be a numeric string");
    return id;
}

}  // namespace

bool is_header_text(std::string_view value) {
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        // DEL and all bytes from 0x80 up are refused, so UTF-8 beyond ASCII does not count as
        // header text. An empty value passes.
        if (!(b == '\t' || (b >= 0x20 && b < 0x7f))) return false;
    }
    return true;
}

std::optional<MediaType> parse_media_type(std::string_view s) {
    skip_space(s);
    std::string_view type = take_token(s);
    if (type.empty() || !s.starts_with('/')) return std::nullopt;
    s.remove_prefix(1);
    std::string_view subtype = take_token(s);
    if (subtype.empty()) return std::nullopt;
    MediaType media{lower(type) + "/" + lower(subtype), {}};
    media.text = media.essence;
    for (;;) {
        skip_space(s);
        if (s.empty()) return media;
        if (!s.starts_with(';')) return std::nullopt;
        s.remove_prefix(1);
        skip_space(s);
        // A trailing ";" is accepted: "text/plain;" reads the same as "text/plain".
        if (s.empty()) return media;
        std::string_view name = take_token(s);
        if (name.empty() || !s.starts_with('=')) return std::nullopt;
        s.remove_prefix(1);
        std::string value;
        if (s.starts_with('"')) {
            s.remove_prefix(1);
            value.push_back('"');
            // Copies the quoted value with its quotes and backslashes kept. A backslash takes the
            // next character along with it, so an escaped quote does not end the value; text that
            // runs out before the closing quote is no media type.
            for (;;) {
                if (s.empty()) return std::nullopt;
                char c = s.front();
                s.remove_prefix(1);
                value.push_back(c);
                if (c == '"') break;
                if (c == '\\') {
                    if (s.empty()) return std::nullopt;
                    value.push_back(s.front());
                    s.remove_prefix(1);
                }
            }
        } else {
            std::string_view token = take_token(s);
            if (token.empty()) return std::nullopt;
            value = token;
        }
        // Spacing and the name's case are normalised while the value keeps its case:
        // "Text/Plain;Charset=UTF-8" becomes "text/plain; charset=UTF-8".
        media.text += "; " + lower(name) + "=" + value;
    }
}

base::Result<InvokeRequest> parse_scheme_request(base::SchemeRequest request) {
    InvokeRequest call;
    // Decoding comes after the query is cut off, so an encoded "%3F" stays in the command instead
    // of ending it.
    call.command = base::percent_decode_utf8(request_path(request.url));

    // The default holds when the header is absent or is not plain text; only a plain-text value
    // that does not parse is an error.
    MediaType content_type{std::string(kOctetStream), std::string(kOctetStream)};
    if (auto value = find_header(request.headers, "Content-Type"); value && is_header_text(*value)) {
        auto parsed = parse_media_type(*value);
        if (!parsed) return fail("unknown content type");
        content_type = std::move(*parsed);
    }

    auto key = required_text(request.headers, names::kInvokeKeyHeader,
                             "missing " + std::string(names::kInvokeKeyHeader) + " header");
    if (!key) return std::unexpected(key.error());
    call.invoke_key = std::string(*key);

    auto origin = find_header(request.headers, "Origin");
    if (!origin) return fail("missing Origin header");
    if (!is_header_text(*origin)) return fail("Origin header value must be a string");
    const auto& origin_url = base::parse_url_again(*origin);
    if (!origin_url) return fail("Origin header is not a valid URL");
    call.url = origin_url->href();

    auto callback = callback_id(request.headers, names::kCallbackHeader);
    if (!callback) return std::unexpected(callback.error());
    call.callback = *callback;
    auto error = callback_id(request.headers, names::kErrorHeader);
    if (!error) return std::unexpected(error.error());
    call.error = *error;

    // A body of exactly kMaxBodyBytes is accepted. The test stands ahead of parse_json, so an
    // oversized body is never parsed.
    if (request.body.size() > kMaxBodyBytes)
        return fail("request body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    // Only the essence is compared, so parameters such as a charset do not affect the choice.
    if (content_type.essence == kOctetStream) {
        call.body = std::move(request.body);
    } else if (content_type.essence == kJson) {
        if (request.body.empty()) {
            // Empty text is not valid JSON, so an empty body is taken as an object without
            // members.
            call.body = nlohmann::json::object();
        } else {
            std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
            auto json = parse_json(text);
            if (!json) return fail(json.error().message);
            call.body = std::move(*json);
        }
    } else {
        return fail("content type " + content_type.text + " is not implemented");
    }
    // Moved last because required_text returns views, which need the header strings in place until
    // they are copied. ChannelPlugin::handle reads its channel id from these headers later.
    call.headers = std::move(request.headers);
    return call;
}

}  // namespace brintle::bridge
