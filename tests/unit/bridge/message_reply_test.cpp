#include <string>

#include <gtest/gtest.h>

#include "bridge/message.h"
#include "bridge/names.h"
#include "bridge/reply.h"

namespace brintle::bridge {
namespace {

using nlohmann::json;

json good_message() {
    return {{"cmd", "plugin:window|set_title"},
            {"callback", 7},
            {"error", 8},
            {"payload", {{"title", "x"}}},
            {"options", {{"headers", {{"X-A", "b"}}}, {"customProtocolIpcBlocked", true}}},
            {names::kInvokeKeyField, "key"}};
}

TEST(Message, ReadsTheSixFields) {
    auto call = parse_message(good_message().dump(), "https://app.brintle.example/app/");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->command, "plugin:window|set_title");
    EXPECT_EQ(call->callback, 7u);
    EXPECT_EQ(call->error, 8u);
    EXPECT_EQ(call->url, "https://app.brintle.example/app/");
    EXPECT_EQ(call->invoke_key, "key");
    EXPECT_EQ(std::get<json>(call->body), (json{{"title", "x"}}));
    EXPECT_EQ(call->headers, (base::HeaderList{{"X-A", "b"}}));
}

TEST(Message, BadMessagesGiveAJsonError) {
    struct Row {
        std::string body;
        std::string message;
    } rows[] = {
        {"not json",
         "JSON error: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: "
         "'no'"},
        {"[]", "JSON error: the message must be an object"},
        {std::string(200, '[') + std::string(200, ']'), "JSON error: nesting deeper than 128 levels at byte 129"},
        // A complete message followed by a raw NUL and more.
        {good_message().dump() + std::string("\0x", 2), "JSON error: parse error at byte " +
                                                            std::to_string(good_message().dump().size() + 1) +
                                                            ": a raw NUL byte is not valid JSON"},
    };
    for (const Row& row : rows) {
        auto call = parse_message(row.body, "");
        ASSERT_FALSE(call) << row.message;
        EXPECT_EQ(call.error().message, row.message);
    }

    struct Change {
        std::string field;
        json value;  // null: removed
        std::string message;
    } changes[] = {
        {"cmd", nullptr, "JSON error: missing field `cmd`"},
        {"cmd", 5, "JSON error: field `cmd` must be a string"},
        {"callback", -1, "JSON error: field `callback` must be an unsigned 32-bit integer"},
        {"error", 4294967296, "JSON error: field `error` must be an unsigned 32-bit integer"},
        {"error", 1.5, "JSON error: field `error` must be an unsigned 32-bit integer"},
        {"payload", nullptr, "JSON error: missing field `payload`"},
        {std::string(names::kInvokeKeyField), nullptr, "JSON error: missing field `__BRINTLE_INVOKE_KEY__`"},
        {"options", "x", "JSON error: field `options` must be an object"},
        {"options",
         {{"headers", {{"X-A", 1}}}},
         "JSON error: the value of header `X-A` must be a string of visible ASCII"},
        {"options",
         {{"headers", {{"X-A", "a\r\nb"}}}},
         "JSON error: the value of header `X-A` must be a string of visible ASCII"},
        {"options", {{"headers", {{"X A", "b"}}}}, "JSON error: invalid header name in `options.headers`"},
        {"options",
         {{"customProtocolIpcBlocked", "yes"}},
         "JSON error: field `options.customProtocolIpcBlocked` must be a boolean"},
    };
    for (const Change& c : changes) {
        json m = good_message();
        if (c.value.is_null())
            m.erase(c.field);
        else
            m[c.field] = c.value;
        auto call = parse_message(m.dump(), "");
        ASSERT_FALSE(call) << c.field;
        EXPECT_EQ(call.error().message, c.message);
    }
    // Options may be left out; a payload may be any value.
    json m = good_message();
    m.erase("options");
    m["payload"] = nullptr;
    EXPECT_TRUE(parse_message(m.dump(), ""));
}

std::string text_of(const base::SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(SchemeReply, StatusHeadersAndBodyForEveryCase) {
    const base::HeaderList common{{"Access-Control-Allow-Origin", "*"},
                                  {"Access-Control-Expose-Headers", "Brintle-Response"}};
    auto with = [&](base::HeaderList extra) {
        base::HeaderList h = common;
        h.insert(h.end(), extra.begin(), extra.end());
        return h;
    };
    struct Row {
        base::SchemeResponse reply;
        uint16_t status;
        base::HeaderList headers;
        std::string body;
    } rows[] = {
        {preflight_reply(), 200, with({{"Access-Control-Allow-Headers", "*"}}), ""},
        {method_not_allowed_reply(), 405, with({{"Content-Type", "text/plain"}}), "only POST and OPTIONS are allowed"},
        {server_error_reply("missing Origin header"), 500, with({{"Content-Type", "text/plain"}}),
         "missing Origin header"},
        {scheme_reply(reply::Json{"{\"a\":1}"}), 200,
         with({{"Brintle-Response", "ok"}, {"Content-Type", "application/json"}}), "{\"a\":1}"},
        {scheme_reply(reply::Raw{{0, 255}}), 200,
         with({{"Brintle-Response", "ok"}, {"Content-Type", "application/octet-stream"}}), std::string("\0\xff", 2)},
        {scheme_reply(reply::Failure{"Command x not found"}), 200,
         with({{"Brintle-Response", "error"}, {"Content-Type", "application/json"}}), "\"Command x not found\""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.reply.status, row.status) << row.body;
        EXPECT_EQ(row.reply.headers, row.headers) << row.body;
        EXPECT_EQ(text_of(row.reply), row.body);
    }
}

TEST(MessageReply, EvaluatesRunCallbackWithLargeValuesAsJsonParse) {
    const std::string call = "window[\"__BRINTLE__\"].runCallback(";
    EXPECT_EQ(run_callback_script(1, 2, reply::Json{"{\"a\":1}"}), call + "1, {\"a\":1})");
    EXPECT_EQ(run_callback_script(1, 2, reply::Failure{"Command \"x\" not found"}),
              call + "2, \"Command \\\"x\\\" not found\")");
    EXPECT_EQ(run_callback_script(1, 2, reply::Raw{{1, 2}}), call + "1, [1,2])");

    // Up to the threshold the value is written as it is; past it an object or
    // array goes through JSON.parse, a string does not.
    const std::string at = "[\"" + std::string(kJsonParseThreshold - 4, 'x') + "\"]";
    ASSERT_EQ(at.size(), kJsonParseThreshold);
    EXPECT_EQ(run_callback_script(1, 2, reply::Json{at}), call + "1, " + at + ")");
    const std::string over = "[\"" + std::string(kJsonParseThreshold - 3, 'x') + "\"]";
    EXPECT_EQ(run_callback_script(1, 2, reply::Json{over}),
              call + "1, JSON.parse(\"[\\\"" + std::string(kJsonParseThreshold - 3, 'x') + "\\\"]\"))");
    const std::string long_string = "\"" + std::string(kJsonParseThreshold, 'x') + "\"";
    EXPECT_EQ(run_callback_script(1, 2, reply::Json{long_string}), call + "1, " + long_string + ")");

    EXPECT_EQ(console_error_script("JSON error: \"x\"\n</script>"),
              "console.error(\"JSON error: \\\"x\\\"\\n</script>\")");
}

}  // namespace
}  // namespace brintle::bridge
