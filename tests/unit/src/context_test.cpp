// The context as the program builds it, and the asset table's operations.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "bridge/origin.h"
#include "src/context_builder.h"
#include "tests/unit/test_app_url.h"

namespace brintle {
namespace {

// Checks the built context member by member, then asset lookup on two tables: the empty one that
// the context carries and one filled by hand. For the second, brotli() produces entries in their
// stored, compressed form, and text() turns each lookup into a string that can be compared.
// Lookups decompress, while listing returns the stored bytes, so the fixture mixes good, empty and
// damaged entries to tell the two apart.
std::vector<uint8_t> brotli(std::string_view text) {
    // The encoder's upper bound for this input length, so the output fits without a retry.
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    // Drops the unused tail, which would otherwise be stored as extra zero bytes after the stream.
    out.resize(size);
    return out;
}

std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

TEST(Context, HoldsEveryMemberWithItsValue) {
    shell::AppContext ctx = build_context({}, test::kTestAppUrl);
    const config::AppConfig& cfg = ctx.config;
    EXPECT_EQ(cfg.identity.product_name, "Brintle");
    EXPECT_EQ(cfg.identity.version, "1.0.0");
    EXPECT_EQ(cfg.identity.identifier, "com.brintle.desktop");
    // Stops the test before windows[0] is read from an empty list.
    ASSERT_EQ(cfg.app.windows.size(), 1u);
    EXPECT_EQ(cfg.app.windows[0].label, "main");
    EXPECT_EQ(cfg.app.windows[0].title, "Brintle");
    EXPECT_EQ(cfg.app.windows[0].url, config::WebviewUrl(config::ExternalUrl{"http://127.0.0.1:47613/app/"}));
    ASSERT_TRUE(cfg.build.frontend_url);
    EXPECT_EQ(cfg.build.frontend_url->href(), "http://127.0.0.1:47613/app/");
    EXPECT_FALSE(cfg.app.security.freeze_prototype);
    EXPECT_FALSE(cfg.app.security.csp.has_value());
    EXPECT_FALSE(cfg.app.security.headers.has_value());
    EXPECT_TRUE(cfg.app.security.capabilities.empty());
    EXPECT_EQ(cfg.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_FALSE(cfg.bundle.publisher.has_value());
    EXPECT_FALSE(cfg.bundle.copyright.has_value());
    EXPECT_TRUE(cfg.plugins.empty());

    EXPECT_EQ(ctx.package_info.name, "Brintle");
    EXPECT_EQ(ctx.package_info.version, base::parse_semver("1.0.0").value());
    EXPECT_TRUE(ctx.package_info.version.pre.empty());
    EXPECT_EQ(ctx.package_info.authors, "");
    EXPECT_EQ(ctx.package_info.description, "Brintle agent desktop app");
    EXPECT_EQ(ctx.package_info.package_name, "brintle-desktop");

    ASSERT_TRUE(ctx.default_window_icon.has_value());
    EXPECT_EQ(ctx.default_window_icon->width, 32u);
    EXPECT_EQ(ctx.default_window_icon->height, 32u);
    // Four bytes for each pixel: 32 * 32 * 4 = 4096.
    EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
    EXPECT_FALSE(ctx.app_icon.has_value());
    EXPECT_EQ(ctx.pattern, config::IsolationPattern::Plain);
    EXPECT_FALSE(ctx.plugin_global_scripts.has_value());

    ASSERT_TRUE(ctx.authority);
    EXPECT_FALSE(ctx.authority->has_app_manifest());
    EXPECT_EQ(ctx.authority->manifests().size(), 10u);
    // Knowing ten manifests grants nothing by itself: the configuration lists no capabilities, so
    // even a local call from the main window is refused.
    EXPECT_FALSE(ctx.authority->decide("plugin:event|listen", "main", "main", bridge::CallOrigin::local()));
}

TEST(Context, EmptyAssetTableYieldsNothing) {
    shell::AppContext ctx = build_context({}, test::kTestAppUrl);
    ctx.assets->setup();
    // Neither an empty path nor a folder path falls back to an index page.
    for (const char* path : {"", "index.html", "/index.html", "app/"}) EXPECT_FALSE(ctx.assets->get(path)) << path;
    EXPECT_TRUE(ctx.assets->iter().empty());
    EXPECT_TRUE(ctx.assets->csp_hashes("index.html").empty());
}

TEST(Assets, OperationsOverAFixture) {
    using Kind = shell::CspHash::Kind;
    shell::AssetTableRecord record;
    record.files.emplace("index.html", brotli("<h1>hi</h1>"));
    record.files.emplace("empty.txt", brotli(""));
    // Not a valid brotli stream, so the lookup has to report failure instead of returning garbage.
    record.files.emplace("broken.js", std::vector<uint8_t>{0x1b, 0xff, 0x00, 0x42, 0x13});
    // Half of a valid stream starts decoding properly and then runs out. The lookup must give
    // nothing, not the part decoded so far.
    auto truncated = brotli(std::string(5000, 'x') + "tail");
    truncated.resize(truncated.size() / 2);
    record.files.emplace("truncated.txt", truncated);
    record.global_hashes = {{Kind::Script, "'sha256-g'"}};
    record.page_hashes["index.html"] = {{Kind::Style, "'sha256-s'"}, {Kind::Script, "'sha256-p'"}};
    shell::EmbeddedAssets assets(std::move(record));

    EXPECT_EQ(text(assets.get("index.html")), "<h1>hi</h1>");
    EXPECT_EQ(text(assets.get("empty.txt")), "");
    EXPECT_EQ(text(assets.get("broken.js")), "<none>");
    EXPECT_EQ(text(assets.get("truncated.txt")), "<none>");
    // Keys match exactly: letter case counts, and a leading slash isn't stripped.
    EXPECT_EQ(text(assets.get("Index.html")), "<none>");
    EXPECT_EQ(text(assets.get("/index.html")), "<none>");

    auto listed = assets.iter();
    // Damaged entries are listed too, since listing doesn't decode them. "broken.js" comes first
    // although it was added third.
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].first, "broken.js");
    EXPECT_EQ(listed[0].second.size(), 5u);  // stored bytes, not decompressed

    // Global hashes come first, followed by the page's own in the order they were recorded, with
    // styles and scripts left mixed.
    EXPECT_EQ(assets.csp_hashes("index.html"),
              (std::vector<shell::CspHash>{
                  {Kind::Script, "'sha256-g'"}, {Kind::Style, "'sha256-s'"}, {Kind::Script, "'sha256-p'"}}));
    // A page without hashes of its own still gets the global ones, even though the table has no
    // such file.
    EXPECT_EQ(assets.csp_hashes("other.html"), (std::vector<shell::CspHash>{{Kind::Script, "'sha256-g'"}}));
}

}  // namespace
}  // namespace brintle
