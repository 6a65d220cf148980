#include <string>

#include <gtest/gtest.h>

#include "bridge/names.h"
#include "bridge/scheme_request.h"

namespace brintle::bridge {
namespace {

using base::HeaderList;

const std::string kKey(names::kInvokeKeyHeader);
const std::string kCallback(names::kCallbackHeader);
const std::string kError(names::kErrorHeader);

base::SchemeRequest good_request(std::string body = "{\"a\":1}") {
    return {"POST",
            "ipc://localhost/plugin%3Awindow%7Cset_title",
            {{"Content-Type", "application/json"},
             {kKey, "key"},
             {"Origin", "https://app.brintle.example"},
             {kCallback, "1"},
             {kError, "4294967295"}},
            std::vector<uint8_t>(body.begin(), body.end()),
            "main"};
}

void set_header(base::SchemeRequest& r, const std::string& name, std::optional<std::string> value) {
    std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
    if (value) r.headers.emplace_back(name, *value);
}

TEST(SchemeRequest, ReadsAWellFormedCall) {
    auto call = parse_scheme_request(good_request());
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->command, "plugin:window|set_title");
    EXPECT_EQ(call->callback, 1u);
    EXPECT_EQ(call->error, 4294967295u);
    EXPECT_EQ(call->url, "https://app.brintle.example/");
    EXPECT_EQ(call->invoke_key, "key");
    EXPECT_EQ(std::get<nlohmann::json>(call->body), (nlohmann::json{{"a", 1}}));
    EXPECT_EQ(find_header(call->headers, "origin"), "https://app.brintle.example");
}

// Each row breaks one thing; the first failing check in the fixed order names it.
TEST(SchemeRequest, ChecksInOrderWithTheirTexts) {
    struct Row {
        const char* header;
        std::optional<std::string> value;
        std::string message;
    } rows[] = {
        {"Content-Type", "json", "unknown content type"},
        {"Content-Type", "text/plain", "content type text/plain is not implemented"},
        {"Content-Type", "Text/Plain; Charset=\"utf-8\"",
         "content type text/plain; charset=\"utf-8\" is not implemented"},
        {"Brintle-Invoke-Key", std::nullopt, "missing Brintle-Invoke-Key header"},
        {"Brintle-Invoke-Key", "k\x01y", "Brintle-Invoke-Key header value must be a string"},
        {"Brintle-Invoke-Key", "k\xc3\xa9y", "Brintle-Invoke-Key header value must be a string"},
        {"Origin", std::nullopt, "missing Origin header"},
        {"Origin", "https://a\nb", "Origin header value must be a string"},
        {"Origin", "null", "Origin header is not a valid URL"},
        {"Brintle-Callback", std::nullopt, "missing Brintle-Callback header"},
        {"Brintle-Callback", "1\x7f", "Brintle-Callback header value must be a string"},
        {"Brintle-Callback", "", "Brintle-Callback header value must be a numeric string"},
        {"Brintle-Callback", "-1", "Brintle-Callback header value must be a numeric string"},
        {"Brintle-Callback", "+1", "Brintle-Callback header value must be a numeric string"},
        {"Brintle-Callback", "4294967296", "Brintle-Callback header value must be a numeric string"},
        {"Brintle-Callback", "12abc", "Brintle-Callback header value must be a numeric string"},
        {"Brintle-Error", std::nullopt, "missing Brintle-Error header"},
        {"Brintle-Error", "0x1", "Brintle-Error header value must be a numeric string"},
    };
    for (const Row& row : rows) {
        base::SchemeRequest r = good_request();
        set_header(r, row.header, row.value);
        auto call = parse_scheme_request(std::move(r));
        ASSERT_FALSE(call) << row.header;
        EXPECT_EQ(call.error().message, row.message) << row.header;
    }
    // Two faults at once: the earlier check speaks.
    base::SchemeRequest r = good_request();
    set_header(r, "Origin", std::nullopt);
    set_header(r, kCallback, std::nullopt);
    EXPECT_EQ(parse_scheme_request(std::move(r)).error().message, "missing Origin header");
}

// Calls from different pages in turn, a bad Origin among them: each gets its own.
TEST(SchemeRequest, EachCallGetsItsOwnOrigin) {
    struct Row {
        std::string origin;
        std::optional<std::string> url;
    } rows[] = {
        {"https://app.brintle.example", "https://app.brintle.example/"},
        {"HTTPS://APP.brintle.example:443", "https://app.brintle.example/"},
        {"null", std::nullopt},
        {"https://app.brintle.example", "https://app.brintle.example/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"null", std::nullopt},
        {"null", std::nullopt},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
    };
    for (const Row& row : rows) {
        base::SchemeRequest r = good_request();
        set_header(r, "Origin", row.origin);
        auto call = parse_scheme_request(std::move(r));
        if (row.url) {
            ASSERT_TRUE(call) << row.origin << ": " << call.error().message;
            EXPECT_EQ(call->url, *row.url) << row.origin;
        } else {
            ASSERT_FALSE(call) << row.origin;
            EXPECT_EQ(call.error().message, "Origin header is not a valid URL");
        }
    }
}

TEST(SchemeRequest, ContentTypeDecidesHowTheBodyIsRead) {
    auto with = [](std::optional<std::string> type, std::string body) {
        base::SchemeRequest r = good_request(std::move(body));
        set_header(r, "Content-Type", std::move(type));
        return parse_scheme_request(std::move(r));
    };
    EXPECT_EQ(std::get<nlohmann::json>(with("application/json", "")->body), nlohmann::json::object());
    EXPECT_EQ(std::get<nlohmann::json>(with("application/json; charset=utf-8", "[1]")->body),
              nlohmann::json::array({1}));
    EXPECT_EQ(std::get<Bytes>(with("application/octet-stream", "\x01{")->body), (Bytes{1, '{'}));
    // No header, or one that is not plain text: raw bytes.
    EXPECT_EQ(std::get<Bytes>(with(std::nullopt, "{}")->body), (Bytes{'{', '}'}));
    EXPECT_EQ(std::get<Bytes>(with("application/json\x01", "{}")->body), (Bytes{'{', '}'}));

    auto bad = with("application/json", "{\"a\":");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("parse error at line 1, column 6")) << bad.error().message;
    // The parser would stop at the NUL and take `[1]`.
    auto nul = with("application/json", std::string("[1]\0x", 5));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "parse error at byte 4: a raw NUL byte is not valid JSON");
    auto bad_utf8 = with("application/json", "\"\xff\"");
    ASSERT_FALSE(bad_utf8);
    EXPECT_NE(bad_utf8.error().message.find("UTF-8"), std::string::npos) << bad_utf8.error().message;
}

TEST(SchemeRequest, CommandPathIsDecodedWithInvalidUtf8Replaced) {
    base::SchemeRequest r = good_request();
    r.url = "ipc://localhost/plugin%3Aa%7C%FF%C3%A9?q=1";
    EXPECT_EQ(parse_scheme_request(std::move(r))->command, "plugin:a|\xEF\xBF\xBD\xC3\xA9");
}

TEST(SchemeRequest, HostileBodiesFailWithoutBuildingAnything) {
    // A million levels: refused before the parser starts, so nothing deep exists.
    auto deep = parse_scheme_request(good_request(std::string(1'000'000, '[') + std::string(1'000'000, ']')));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "nesting deeper than 128 levels at byte 129");
    // Brackets inside strings do not count; the bound itself is fine.
    std::string at_bound = std::string(128, '[') + "\"[[[[\\\"[[\"" + std::string(128, ']');
    EXPECT_TRUE(parse_scheme_request(good_request(at_bound)));

    base::SchemeRequest big = good_request();
    big.body.assign(kMaxBodyBytes + 1, ' ');
    EXPECT_EQ(parse_scheme_request(std::move(big)).error().message, "request body is larger than 67108864 bytes");
}

TEST(MediaType, ParsesTypeSubtypeAndParameters) {
    EXPECT_EQ(parse_media_type("Application/JSON")->essence, "application/json");
    EXPECT_EQ(parse_media_type(" text/plain ;charset=utf-8 ")->text, "text/plain; charset=utf-8");
    for (const char* bad : {"", "text", "text/", "/plain", "text/plain;x", "text/plain; x=\"open", "a b/c"})
        EXPECT_FALSE(parse_media_type(bad)) << bad;
}

}  // namespace
}  // namespace brintle::bridge
