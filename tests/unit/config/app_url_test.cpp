#include <gtest/gtest.h>

#include "config/app_dirs.h"
#include "config/app_url.h"

namespace brintle::config {
namespace {

TEST(AppUrl, AcceptsOnlyTheAppPathOverHttpsOrLoopbackHttp) {
    struct Row {
        const char* url;
        bool ok;
    } rows[] = {
        {"https://app.brintle.example/app/", true},
        {"https://APP.Brintle.example/app/", true},
        {"http://127.0.0.1:47613/app/", true},
        {"http://localhost:8080/app/", true},
        {"http://[::1]:9/app/", true},
        {"https://127.0.0.1:8443/app/", true},
        {"http://app.brintle.example/app/", false},
        {"https://app.brintle.example:8443/app/", false},
        {"https://app.brintle.example/", false},
        {"https://app.brintle.example/app", false},
        {"https://app.brintle.example/app/x", false},
        {"https://app.brintle.example/app/?q", false},
        {"https://app.brintle.example/app/#f", false},
        {"https://user@app.brintle.example/app/", false},
        {"ftp://app.brintle.example/app/", false},
        {"app/", false},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_app_url(row.url).has_value(), row.ok) << row.url;
}

TEST(AppDirs, NamedAfterTheIdentifier) {
    XdgBaseDirs xdg{"/h/.config", "/h/.local/share", "/h/.cache", "/h/.local/state"};
    EXPECT_EQ(linux_app_dirs(xdg, kIdentifier, std::nullopt),
              (AppDirs{"/h/.config/com.brintle.desktop", "/h/.local/share/com.brintle.desktop",
                       "/h/.local/share/com.brintle.desktop", "/h/.cache/com.brintle.desktop",
                       "/h/.local/state/com.brintle.desktop"}));
    AppDirs mac = macos_app_dirs("/Users/u", kIdentifier, std::nullopt);
    EXPECT_EQ(mac.log, "/Users/u/Library/Logs/com.brintle.desktop");
    EXPECT_EQ(mac.cache, "/Users/u/Library/Caches/com.brintle.desktop");
    EXPECT_EQ(mac.config, "/Users/u/Library/Application Support/com.brintle.desktop");
    AppDirsOverride o;
    o.cache = "/tmp/c";
    EXPECT_EQ(linux_app_dirs(xdg, kIdentifier, o).cache, "/tmp/c");
    EXPECT_EQ(linux_app_dirs(xdg, kIdentifier, o).data, "/h/.local/share/com.brintle.desktop");
}

TEST(AppDirs, BaseDirectoriesIgnoreWhatIsNotAnAbsolutePath) {
    const std::string account = "/home/u";
    struct Row {
        XdgEnvironment env;
        XdgBaseDirs want;
    } rows[] = {
        {{"", "", "", "", "/h", account}, {"/h/.config", "/h/.local/share", "/h/.cache", "/h/.local/state"}},
        {{"/c", "/d", "/k", "/s", "/h", account}, {"/c", "/d", "/k", "/s"}},
        // Relative XDG values would follow the working directory.
        {{"c", "./d", "k/", "../s", "/h", account}, {"/h/.config", "/h/.local/share", "/h/.cache", "/h/.local/state"}},
        // HOME empty or relative: the password database's home.
        {{"", "/d", "", "", "", account}, {"/home/u/.config", "/d", "/home/u/.cache", "/home/u/.local/state"}},
        {{"", "", "", "", "home", account},
         {"/home/u/.config", "/home/u/.local/share", "/home/u/.cache", "/home/u/.local/state"}},
    };
    for (const Row& row : rows) {
        auto got = xdg_base_dirs(row.env);
        ASSERT_TRUE(got) << row.env.home;
        EXPECT_EQ(got->config_home, row.want.config_home);
        EXPECT_EQ(got->data_home, row.want.data_home);
        EXPECT_EQ(got->cache_home, row.want.cache_home);
        EXPECT_EQ(got->state_home, row.want.state_home);
    }
    // No absolute home anywhere: nothing to keep the data in, unless every
    // base directory is given.
    EXPECT_FALSE(xdg_base_dirs({"", "/d", "", "", "h", ""}));
    EXPECT_TRUE(xdg_base_dirs({"/c", "/d", "/k", "/s", "", ""}));
}

}  // namespace
}  // namespace brintle::config
