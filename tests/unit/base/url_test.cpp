#include "base/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/percent.h"

namespace brintle::base {
namespace {

using nlohmann::json;

// Discarded (not an array) when the file is missing or malformed.
json load_conformance_data() {
    std::ifstream file(BRINTLE_TESTDATA_DIR "/urltestdata.json");
    return json::parse(file, nullptr, /*allow_exceptions=*/false);
}

std::string field(const json& entry, const char* name) { return entry.at(name).get<std::string>(); }

// Every entry is checked: "failure" entries must be rejected, the rest must
// give each getter's expected text.
TEST(UrlConformance, ParsesTheSharedUrlTestData) {
    const json data = load_conformance_data();
    ASSERT_TRUE(data.is_array());
    int total = 0;
    int passed = 0;
    for (const json& entry : data) {
        if (!entry.is_object()) continue;  // comment strings
        ++total;
        const std::string input = field(entry, "input");
        SCOPED_TRACE("input: " + input);

        std::optional<Url> base;
        if (!entry.at("base").is_null()) {
            auto parsed_base = parse_url(field(entry, "base"));
            if (!parsed_base) {
                ADD_FAILURE() << "base rejected: " << parsed_base.error().message;
                continue;
            }
            base = std::move(*parsed_base);
        }
        const auto url = parse_url(input, base ? &*base : nullptr);

        if (entry.value("failure", false)) {
            if (url) {
                ADD_FAILURE() << "accepted, gave " << url->href();
            } else {
                EXPECT_EQ(url.error().kind, ErrorKind::UrlParse);
                ++passed;
            }
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "rejected: " << url.error().message;
            continue;
        }
        const std::pair<const char*, std::string> getters[] = {
            {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
            {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
            {"port", url->port_string()},  {"pathname", url->pathname()}, {"search", url->search()},
            {"hash", url->hash()},
        };
        bool ok = true;
        for (const auto& [name, actual] : getters) {
            if (actual != field(entry, name)) {
                ADD_FAILURE() << name << ": got \"" << actual << "\", want \"" << field(entry, name) << "\"";
                ok = false;
            }
        }
        if (entry.contains("origin") && url->origin().serialize() != field(entry, "origin")) {
            ADD_FAILURE() << "origin: got \"" << url->origin().serialize() << "\", want \"" << field(entry, "origin")
                          << "\"";
            ok = false;
        }
        if (ok) ++passed;
    }
    std::cout << "[ urltestdata ] " << passed << " / " << total << " passed\n";
    EXPECT_GT(total, 800);
}

TEST(UrlParse, ReportsWhyItRejects) {
    const std::pair<const char*, const char*> cases[] = {
        {"foo", "relative URL without a base"},
        {"http://example.com:65536/", "invalid port number"},
        {"http://example.com:8a/", "invalid port number"},
        {"http://[1::2::3]/", "invalid IPv6 address"},
        {"http://exa%25mple/", "invalid domain character"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http:///", "empty host"},
        {"http://user@/", "credentials without a host"},
    };
    for (const auto& [input, reason] : cases) {
        const auto url = parse_url(input);
        ASSERT_FALSE(url) << input;
        EXPECT_EQ(url.error().kind, ErrorKind::UrlParse) << input;
        EXPECT_EQ(url.error().message, reason) << input;
    }
}

TEST(UrlParse, ResolvesAgainstABaseAndKeepsTheComponentsApart) {
    const auto base = parse_url("https://User:Pw@Example.COM:8443/a/b/c?q#f");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->hostname(), "example.com");
    EXPECT_EQ(base->port(), 8443);
    EXPECT_EQ(base->query(), "q");
    EXPECT_EQ(base->fragment(), "f");

    const auto url = parse_url("../d/./e?x=1 2", &*base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://User:Pw@example.com:8443/a/d/e?x=1%202");
    EXPECT_EQ(url->username(), "User");
    EXPECT_FALSE(url->fragment().has_value());

    const auto ipc = parse_url("ipc://localhost/x");
    ASSERT_TRUE(ipc);
    EXPECT_FALSE(ipc->is_special());
    EXPECT_EQ(ipc->hostname(), "localhost");
    EXPECT_EQ(ipc->pathname(), "/x");
    EXPECT_EQ(ipc->port_or_default(), std::nullopt);
    EXPECT_TRUE(ipc->origin().is_opaque);

    const auto mail = parse_url("mailto:a@b.example");
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->has_host());
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndEffectivePort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"https://a.example", "https://a.example:443/x", true},
        {"http://a.example/", "http://a.example:80/", true},
        {"https://A.Example/", "https://a.example/", true},
        {"https://a.example/", "https://a.example:8443/", false},
        {"http://a.example:443/", "https://a.example/", false},
        {"https://a.example/", "wss://a.example/", false},
        {"https://a.example/", "https://b.a.example/", false},
        {"https://[::1]/", "https://[0:0::1]:443/", true},
        {"data:text/plain,x", "data:text/plain,x", false},
        {"ipc://localhost/x", "ipc://localhost/x", false},
    };
    for (const auto& c : cases) {
        const auto a = parse_url(c.a);
        const auto b = parse_url(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(same_origin(*b, *a), c.same) << c.b << " / " << c.a;
    }

    const auto url = parse_url("https://a.example:8080/p");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->origin().serialize(), "https://a.example:8080");
    EXPECT_EQ(url->port_or_default(), 8080);
    EXPECT_EQ(parse_url("https://a.example/")->port_or_default(), 443);
}

// More texts in turn than it keeps, bad ones among them: each answer is the
// one parse_url gives for that text.
TEST(UrlParse, ParseAgainAnswersAsParse) {
    const std::vector<std::string> texts = {
        "https://a.example",      "null", "http://127.0.0.1:8080",  "ipc://localhost/x",
        "HTTPS://A.example:443/", "",     "https://b.example/p?q#f"};
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string& text = texts[(i * (pass + 1)) % texts.size()];
            auto fresh = parse_url(text);
            const auto& again = parse_url_again(text);
            ASSERT_EQ(static_cast<bool>(again), static_cast<bool>(fresh)) << text;
            if (fresh)
                EXPECT_EQ(again->href(), fresh->href()) << text;
            else
                EXPECT_EQ(again.error().message, fresh.error().message) << text;
        }
    }
}

TEST(PercentEncoding, EncodesBySetAndDecodesToValidUtf8) {
    EXPECT_EQ(percent_encode("a b/c?d=é", EncodeSet::Component), "a%20b%2Fc%3Fd%3D%C3%A9");
    EXPECT_EQ(percent_encode("a b~", EncodeSet::FormUrlencoded, true), "a+b%7E");
    EXPECT_EQ(percent_encode("a b/c?", EncodeSet::Path), "a%20b/c%3F");
    // Invalid UTF-8 is encoded as U+FFFD, never passed through raw.
    EXPECT_EQ(percent_encode("\xff", EncodeSet::C0Control), "%EF%BF%BD");

    EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
    EXPECT_EQ(percent_decode("%c3%A9"), "\xc3\xa9");
    // Each maximal invalid subpart becomes one U+FFFD.
    EXPECT_EQ(percent_decode_utf8("a%FFb%E2%82c%F0%9F%98%80"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xF0\x9F\x98\x80");
    EXPECT_EQ(percent_decode_utf8("%ED%A0%80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace brintle::base
