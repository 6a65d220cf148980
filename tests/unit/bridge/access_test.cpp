#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/access_authority.h"
#include "bridge/access_manifest.h"
#include "bridge/core_authority.h"
#include "bridge/origin.h"

namespace brintle::bridge {
namespace {

bool is_kebab(const std::string& s) {
    if (s.empty() || s.front() == '-' || s.back() == '-') return false;
    return std::ranges::all_of(s, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }) &&
           s.find("--") == std::string::npos;
}

bool is_snake(const std::string& s) {
    if (s.empty() || s.front() == '_' || s.back() == '_') return false;
    return std::ranges::all_of(s, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

const AccessManifest& manifest(const AccessManifests& all, const std::string& key) {
    auto it = all.find(key);
    if (it == all.end()) ADD_FAILURE() << "no manifest " << key;
    static const AccessManifest kNone;
    return it == all.end() ? kNone : it->second;
}

std::vector<std::string> default_members(const AccessManifests& all, const std::string& key) {
    const AccessManifest& m = manifest(all, key);
    return m.default_set ? m.default_set->permissions : std::vector<std::string>{};
}

// --- the vocabulary -------------------------------------------------------

TEST(AccessVocabulary, HasTheTenManifests) {
    const AccessManifests all = core_access_manifests();
    std::vector<std::string> keys;
    for (const auto& [key, _] : all) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                              "core:resources", "core:tray", "core:webview", "core:window"}));
}

TEST(AccessVocabulary, EveryCommandHasExactlyAnAllowAndADeny) {
    const AccessManifests all = core_access_manifests();
    const std::map<std::string, std::size_t> expected_commands{
        {"core:app", 16},      {"core:event", 4}, {"core:image", 5},    {"core:menu", 22},  {"core:path", 8},
        {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 18}, {"core:window", 79}};

    std::size_t commands = 0;
    std::size_t permissions = 0;
    for (const auto& [key, m] : all) {
        if (key == kCoreManifestKey) continue;
        std::size_t plugin_commands = 0;
        for (const auto& [id, p] : m.permissions) {
            ++permissions;
            EXPECT_EQ(id, p.identifier);
            EXPECT_TRUE(is_kebab(id)) << id;
            EXPECT_FALSE(p.version || p.description || p.scope_allowed || p.scope_denied || p.platforms) << id;
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
            const auto& named = allow ? p.commands_allowed : p.commands_denied;
            const auto& other = allow ? p.commands_denied : p.commands_allowed;
            ASSERT_EQ(named.size(), 1u) << id;
            EXPECT_TRUE(other.empty()) << id;
            const std::string& command = named.front();
            EXPECT_TRUE(is_snake(command)) << command;
            EXPECT_EQ(id, permission_identifier(allow ? "allow-" : "deny-", command));
            if (!allow) continue;
            ++plugin_commands;
            auto deny = m.permissions.find(permission_identifier("deny-", command));
            ASSERT_NE(deny, m.permissions.end()) << key << " lacks the deny of " << command;
            EXPECT_EQ(deny->second.commands_denied, std::vector<std::string>{command});
        }
        EXPECT_EQ(plugin_commands * 2, m.permissions.size()) << key;
        EXPECT_EQ(plugin_commands, expected_commands.at(key)) << key;
        commands += plugin_commands;
    }
    EXPECT_EQ(commands, 165u);
    EXPECT_EQ(permissions, 330u);
}

TEST(AccessVocabulary, CommandsAreExactlyTheListedOnes) {
    // The command lists, written out apart from the code (and read by the
    // end-to-end cases that call every command).
    std::ifstream file(BRINTLE_TESTDATA_DIR "/bridge_commands.json");
    ASSERT_TRUE(file) << "no tests/data/bridge_commands.json";
    const nlohmann::json listed = nlohmann::json::parse(file);
    const AccessManifests all = core_access_manifests();
    std::size_t total = 0;
    for (const auto& [plugin, commands] : listed.items()) {
        SCOPED_TRACE(plugin);
        std::vector<std::string> want = commands.get<std::vector<std::string>>();
        std::vector<std::string> have;
        for (const auto& [id, p] : manifest(all, "core:" + plugin).permissions)
            have.insert(have.end(), p.commands_allowed.begin(), p.commands_allowed.end());
        std::ranges::sort(want);
        std::ranges::sort(have);
        EXPECT_EQ(have, want);
        total += want.size();
    }
    EXPECT_EQ(listed.size() + 1, all.size()) << "a manifest besides core with no list";
    EXPECT_EQ(total, 165u);
}

TEST(AccessVocabulary, DefaultSetsListOnlyOwnAllowPermissions) {
    const AccessManifests all = core_access_manifests();
    const std::map<std::string, std::size_t> expected_sizes{
        {"core:app", 8},       {"core:event", 4}, {"core:image", 5},   {"core:menu", 22},  {"core:path", 8},
        {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 4}, {"core:window", 28}};
    for (const auto& [key, m] : all) {
        ASSERT_TRUE(m.default_set) << key;
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_TRUE(m.default_set->description.empty());
        EXPECT_TRUE(m.permission_sets.empty()) << key;
        EXPECT_FALSE(m.global_scope_schema) << key;
        if (key == kCoreManifestKey) continue;
        EXPECT_EQ(m.default_set->permissions.size(), expected_sizes.at(key)) << key;
        std::vector<std::string> seen;
        for (const std::string& member : m.default_set->permissions) {
            EXPECT_TRUE(member.starts_with("allow-")) << key << ' ' << member;
            EXPECT_TRUE(m.permissions.contains(member)) << key << ' ' << member;
            EXPECT_EQ(std::ranges::count(seen, member), 0) << key << " repeats " << member;
            seen.push_back(member);
        }
    }
}

TEST(AccessVocabulary, CoreDefaultNamesTheOthersInOrder) {
    const AccessManifests all = core_access_manifests();
    const AccessManifest& core = manifest(all, "core");
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_EQ(default_members(all, "core"),
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(AccessVocabulary, SpotChecksAgainstTheLists) {
    const AccessManifests all = core_access_manifests();

    const auto window = default_members(all, "core:window");
    ASSERT_EQ(window.size(), 28u);
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window[1], "allow-scale-factor");
    EXPECT_EQ(window[17], "allow-title");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");

    const auto menu = default_members(all, "core:menu");
    ASSERT_EQ(menu.size(), 22u);
    EXPECT_EQ(menu[17], "allow-set-as-windows-menu-for-nsapp");
    EXPECT_EQ(menu[18], "allow-set-as-help-menu-for-nsapp");

    EXPECT_EQ(default_members(all, "core:webview"),
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                        "allow-internal-toggle-devtools"}));
    EXPECT_EQ(default_members(all, "core:event"),
              (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    EXPECT_EQ(default_members(all, "core:app")[2], "allow-shell-version");
    EXPECT_EQ(default_members(all, "core:path").front(), "allow-resolve-directory");
    EXPECT_EQ(default_members(all, "core:tray").back(), "allow-set-show-menu-on-left-click");

    const AccessManifest& w = manifest(all, "core:window");
    EXPECT_EQ(w.permissions.at("allow-set-title").commands_allowed, std::vector<std::string>{"set_title"});
    EXPECT_EQ(w.permissions.at("deny-set-visible-on-all-workspaces").commands_denied,
              std::vector<std::string>{"set_visible_on_all_workspaces"});
    // Commands outside every default set are still in the vocabulary.
    EXPECT_TRUE(w.permissions.contains("allow-start-dragging"));
    EXPECT_TRUE(manifest(all, "core:webview").permissions.contains("deny-print"));
    EXPECT_TRUE(manifest(all, "core:app").permissions.contains("allow-default-window-icon"));
}

TEST(AccessVocabulary, NamesAreBuiltByTheRules) {
    EXPECT_EQ(plugin_command_name("window", "set_title"), "plugin:window|set_title");
    EXPECT_EQ(permission_identifier("allow-", "set_as_help_menu_for_nsapp"), "allow-set-as-help-menu-for-nsapp");
    EXPECT_EQ(permission_identifier("deny-", "close"), "deny-close");
}

// --- decisions ------------------------------------------------------------

const CallOrigin kLocal = CallOrigin::local();
const CallOrigin kApp = CallOrigin::remote("https://app.example/app/");

TEST(AccessDecision, CompiledInAuthorityRefusesEverything) {
    const auto core = build_core_authority();
    const AccessAuthority& authority = *core;
    EXPECT_FALSE(authority.has_app_manifest());
    EXPECT_EQ(authority.manifests().size(), 10u);
    EXPECT_TRUE(authority.command_scopes().empty());
    EXPECT_TRUE(authority.global_scopes().empty());

    const char* const commands[] = {
        "plugin:window|set_title",
        "plugin:Window|set_title",
        "plugin:window|Set_Title",
        "plugin:window|set_title|x",
        "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize",  // in the default set, still not granted
        "plugin:webview|print",
        "plugin:event|listen",
        "plugin:app|version",
        "plugin:tray|new",
        "plugin:nosuch|thing",
        "plugin:",
        "greet",
        "",
    };
    const CallOrigin origins[] = {kLocal, kApp, CallOrigin::remote("")};
    for (const char* command : commands) {
        for (const CallOrigin& origin : origins) {
            EXPECT_EQ(authority.decide(command, "main", "main", origin), std::nullopt)
                << command << " from " << origin.url;
        }
    }
}

ResolvedGrant local_grant(std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
    return {LocalContext{}, std::move(windows), std::move(webviews), {}};
}

ResolvedGrant remote_grant(std::string url, std::vector<std::string> windows, std::vector<std::string> webviews = {}) {
    return {RemoteContext{std::move(url)}, std::move(windows), std::move(webviews), {}};
}

ResolvedGrantSet sample_grants() {
    ResolvedGrantSet g;
    g.allowed["plugin:window|set_title"] = {local_grant({"*"})};
    g.allowed["plugin:window|title"] = {remote_grant("https://app.example/*", {"*"})};
    // Allowed and denied for the same context.
    g.allowed["plugin:event|listen"] = {local_grant({"*"})};
    g.denied["plugin:event|listen"] = {local_grant({})};
    // Denied only for part of the remote site.
    g.allowed["plugin:event|emit"] = {remote_grant("https://app.example/*", {"*"})};
    g.denied["plugin:event|emit"] = {remote_grant("https://app.example/admin/*", {})};
    // Denied remotely, allowed locally: the denial does not reach local pages.
    g.allowed["plugin:app|version"] = {local_grant({"*"})};
    g.denied["plugin:app|version"] = {remote_grant("*", {})};
    // By label.
    g.allowed["plugin:window|center"] = {local_grant({"dialog-*"})};
    g.allowed["plugin:webview|print"] = {local_grant({}, {"preview-?"})};
    g.allowed["plugin:path|join"] = {local_grant({}, {})};  // no pattern reaches no page
    // Several grants, some of which apply.
    g.allowed["plugin:image|new"] = {local_grant({"main"}), remote_grant("*", {"*"}), local_grant({"other"}),
                                     local_grant({}, {"*"})};
    // An application command.
    g.allowed["greet"] = {local_grant({"main"})};
    return g;
}

struct DecisionCase {
    const char* command;
    const char* window;
    const char* webview;
    CallOrigin origin;
    std::size_t grants;  // 0: refused
};

TEST(AccessDecision, FollowsTheGrantSet) {
    const AccessAuthority authority(core_access_manifests(), sample_grants());
    const CallOrigin admin = CallOrigin::remote("https://app.example/admin/users");
    const CallOrigin evil = CallOrigin::remote("https://app.example.evil/app/");
    const DecisionCase cases[] = {
        {"plugin:window|set_title", "main", "main", kLocal, 1},
        {"plugin:window|set_title", "main", "main", kApp, 0},  // local only
        {"plugin:Window|set_title", "main", "main", kLocal, 0},
        {"plugin:window|SET_TITLE", "main", "main", kLocal, 0},
        {"plugin:window|set_title|x", "main", "main", kLocal, 0},
        {"plugin:window|set_titl", "main", "main", kLocal, 0},
        {" plugin:window|set_title", "main", "main", kLocal, 0},

        {"plugin:window|title", "main", "main", kApp, 1},
        {"plugin:window|title", "main", "main", admin, 1},
        {"plugin:window|title", "main", "main", evil, 0},
        {"plugin:window|title", "main", "main", CallOrigin::remote("http://app.example/app/"), 0},
        {"plugin:window|title", "main", "main", kLocal, 0},  // remote only

        {"plugin:event|listen", "main", "main", kLocal, 0},
        {"plugin:event|emit", "main", "main", kApp, 1},
        {"plugin:event|emit", "main", "main", admin, 0},
        {"plugin:app|version", "main", "main", kLocal, 1},
        {"plugin:app|version", "main", "main", kApp, 0},

        {"plugin:window|center", "dialog-about", "main", kLocal, 1},
        {"plugin:window|center", "main", "dialog-about", kLocal, 0},  // window pattern, not web view
        {"plugin:window|center", "Dialog-about", "main", kLocal, 0},
        {"plugin:webview|print", "main", "preview-1", kLocal, 1},
        {"plugin:webview|print", "preview-1", "main", kLocal, 0},  // web view pattern, not window
        {"plugin:webview|print", "main", "preview-10", kLocal, 0},
        {"plugin:path|join", "main", "main", kLocal, 0},

        {"plugin:image|new", "main", "x", kLocal, 2},
        {"plugin:image|new", "other", "x", kLocal, 2},
        {"plugin:image|new", "main", "x", kApp, 1},

        {"greet", "main", "main", kLocal, 1},
        {"greet", "main", "main", kApp, 0},
        {"plugin:tray|new", "main", "main", kLocal, 0},
    };
    for (const DecisionCase& c : cases) {
        const auto decision = authority.decide(c.command, c.window, c.webview, c.origin);
        SCOPED_TRACE(::testing::Message() << c.command << " window " << c.window << " webview " << c.webview
                                          << " origin '" << c.origin.url << "'");
        if (c.grants == 0) {
            EXPECT_EQ(decision, std::nullopt);
        } else {
            ASSERT_TRUE(decision.has_value());
            EXPECT_EQ(decision->size(), c.grants);
        }
    }
}

TEST(AccessDecision, ReturnsTheApplyingGrantsInTheirOrder) {
    const AccessAuthority authority(core_access_manifests(), sample_grants());
    const auto decision = authority.decide("plugin:image|new", "other", "x", kLocal);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(*decision, (std::vector<ResolvedGrant>{local_grant({"other"}), local_grant({}, {"*"})}));
}

}  // namespace
}  // namespace brintle::bridge
