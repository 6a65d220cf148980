#include <gtest/gtest.h>

#include "bridge/asset_scheme.h"

namespace brintle::bridge {
namespace {

TEST(AssetScheme, NormalisesThePath) {
    struct Row {
        const char* url;
        const char* path;
    } rows[] = {
        {"brintle://localhost", "index.html"},
        {"brintle://localhost/", "index.html"},
        {"brintle://localhost/?x=1#y", "index.html"},
        {"brintle://localhost/a/b/", "a/b"},
        {"brintle://localhost/a/b//", "a/b/"},
        {"brintle://localhost/a%20b.js?v=2", "a b.js"},
        {"brintle://localhost/%FF", "\xEF\xBF\xBD"},
        {"brintle://elsewhere/x", "x"},
        // Found by fuzzing: a host that only begins with "localhost" is another
        // host, and the leading "/" is dropped whole, never part of a character.
        {"brintle://localhost%C3%A9", "index.html"},
        {"brintle://localhostx/y", "y"},
        {"brintle://localhost\xFF/y", "y"},
        {"brintle:%C3%A9/a", "a"},
        {"\xFFx/a", "a"},
    };
    for (const Row& row : rows) EXPECT_EQ(asset_path(row.url), row.path) << row.url;
}

TEST(AssetScheme, WindowOrigin) {
    EXPECT_EQ(window_origin("https://app.brintle.example/app/"), "https://app.brintle.example");
    EXPECT_EQ(window_origin("http://127.0.0.1:24613/app/"), "http://127.0.0.1:24613");
    EXPECT_EQ(window_origin("https://app.brintle.example:443/app/"), "https://app.brintle.example");
    EXPECT_EQ(window_origin("data:text/html,x"), "null");
    EXPECT_EQ(window_origin("about:blank"), "null");
}

TEST(AssetScheme, EmptyTableAnswers500AndLookupsFollowTheirOrder) {
    auto none = asset_reply("brintle://localhost/", nullptr, "https://app.brintle.example");
    EXPECT_EQ(none.status, 500);
    EXPECT_EQ(std::string(none.body.begin(), none.body.end()), "asset not found: index.html");
    EXPECT_EQ(none.headers, (base::HeaderList{{"Content-Type", "text/plain"},
                                              {"Access-Control-Allow-Origin", "https://app.brintle.example"}}));
    auto slash = asset_reply("brintle://localhost/docs/", nullptr, "null");
    EXPECT_EQ(std::string(slash.body.begin(), slash.body.end()), "asset not found: docs");

    std::vector<std::string> asked;
    AssetLookup lookup = [&](std::string_view p) -> std::optional<std::vector<uint8_t>> {
        asked.emplace_back(p);
        if (p == "docs/index.html") return std::vector<uint8_t>{'h'};
        return std::nullopt;
    };
    auto found = asset_reply("brintle://localhost/docs", lookup, "null");
    EXPECT_EQ(asked, (std::vector<std::string>{"docs", "docs.html", "docs/index.html"}));
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/html"}));
}

}  // namespace
}  // namespace brintle::bridge
