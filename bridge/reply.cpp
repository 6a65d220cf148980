/*
 * Turns an answer into one of two forms: a scheme response with status, headers and body, or a
 * line of script that calls back into the page. scheme_reply and run_callback_script each visit
 * the same three alternatives, Json, Raw and Failure, so a new alternative needs a branch in both.
 * The scheme replies all start from common_headers.
 */
#include "bridge/reply.h"

#include "base/overload.h"
#include "bridge/json.h"
#include "bridge/names.h"

namespace brintle::bridge {

namespace {

// A cross-origin page may read a reply only with the first header, and can see the response header
// only because the second exposes it.
base::HeaderList common_headers() {
    return {{"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Expose-Headers", std::string(names::kResponseHeader)}};
}

base::SchemeResponse text_reply(uint16_t status, std::string_view text) {
    base::SchemeResponse r{status, common_headers(), Bytes(text.begin(), text.end())};
    r.headers.emplace_back("Content-Type", "text/plain");
    return r;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The value as script: the JSON itself, or JSON.parse of it as a string
// literal when it is a large object or array.
std::string js_value(std::string json) {
    // The size test comes first, so front() is never called on empty text. An array of 10240 bytes
    // goes out as it is, one of 10241 is wrapped, and a long string or number is never wrapped.
    if (json.size() > kJsonParseThreshold && (json.front() == '{' || json.front() == '['))
        return "JSON.parse(" + dump_json(std::move(json)) + ")";
    return json;
}

}  // namespace

base::SchemeResponse preflight_reply() {
    base::SchemeResponse r{200, common_headers(), {}};
    // Lets the page's real request carry its custom headers, which the browser asks about
    // beforehand.
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return r;
}

base::SchemeResponse method_not_allowed_reply() { return text_reply(405, "only POST and OPTIONS are allowed"); }

base::SchemeResponse server_error_reply(std::string_view text) { return text_reply(500, text); }

base::SchemeResponse scheme_reply(InvokeResponse response) {
    // A Failure is sent with status 200 too; the response header, "ok" or "error", is what tells
    // the outcomes apart.
    base::SchemeResponse r{200, common_headers(), {}};
    std::visit(base::Overload{
                   [&](reply::Json& ok) {
                       r.headers.emplace_back(names::kResponseHeader, "ok");
                       r.headers.emplace_back("Content-Type", "application/json");
                       r.body = bytes_of(ok.text);
                   },
                   [&](reply::Raw& ok) {
                       r.headers.emplace_back(names::kResponseHeader, "ok");
                       r.headers.emplace_back("Content-Type", "application/octet-stream");
                       r.body = std::move(ok.bytes);
                   },
                   [&](reply::Failure& failure) {
                       r.headers.emplace_back(names::kResponseHeader, "error");
                       r.headers.emplace_back("Content-Type", "application/json");
                       r.body = bytes_of(dump_json(failure.value));
                   },
               },
               response);
    return r;
}

std::string run_callback_script(uint32_t callback, uint32_t error, const InvokeResponse& response) {
    // Starts as the success id and changes only in the Failure branch. With callback 7 and error
    // 8, a Json answer of {} ends in runCallback(7, {}), while a Failure calls 8.
    uint32_t id = callback;
    std::string value = std::visit(base::Overload{
                                       [](const reply::Json& ok) { return js_value(ok.text); },
                                       // Raw bytes have no script form but an array of numbers.
                                       [](const reply::Raw& ok) { return js_value(dump_json(ok.bytes)); },
                                       [&](const reply::Failure& failure) {
                                           id = error;
                                           return js_value(dump_json(failure.value));
                                       },
                                   },
                                   response);
    // The value is already a script expression and goes in without further quoting.
    return "window[" + dump_json(names::kBridgeGlobal) + "].runCallback(" + std::to_string(id) + ", " + value + ")";
}

std::string console_error_script(std::string_view text) { return "console.error(" + dump_json(text) + ")"; }

}  // namespace brintle::bridge
