// The access authority: decides, for each bridge call, which resolved grants
// let the calling page run a command. Immutable after construction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/access_manifest.h"
#include "bridge/origin.h"

namespace brintle::bridge {

// Patterns in grants are globs (see bridge/glob.h): `*` any run, `?` one
// character, all else literal and case-sensitive, matched on the whole text.
// A remote pattern is matched against the page's full URL (href), so
// "https://app.example/*" covers every page of that origin under "/".
struct LocalContext {
    bool operator==(const LocalContext&) const = default;
};
struct RemoteContext {
    std::string url_pattern;
    bool operator==(const RemoteContext&) const = default;
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

using ScopeKey = std::uint64_t;

// Scope values a command or plugin is limited to; carried, never interpreted here.
struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// One grant of one command to some pages. With no label patterns it reaches no page.
struct ResolvedGrant {
    GrantContext context;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    std::vector<ScopeKey> scopes;  // keys into ResolvedGrantSet::command_scopes

    bool operator==(const ResolvedGrant&) const = default;
};

// Keyed by full command name: "plugin:<plugin>|<command>", or an application command.
using GrantMap = std::map<std::string, std::vector<ResolvedGrant>, std::less<>>;

// What is granted to which pages; the input the authority is built from.
struct ResolvedGrantSet {
    bool has_app_manifest = false;
    GrantMap allowed;
    GrantMap denied;
    std::map<ScopeKey, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope, std::less<>> global_scopes;  // by plugin key
};

class AccessAuthority {
public:
    AccessAuthority(AccessManifests manifests, ResolvedGrantSet grants);

    AccessAuthority(const AccessAuthority&) = delete;
    AccessAuthority& operator=(const AccessAuthority&) = delete;
    ~AccessAuthority() = default;

    // The grants that let this page run the command, or nullopt when none does
    // (never an empty vector). A denial that applies to the origin wins over
    // every allow, whatever its label patterns. Holds the authority's one lock
    // for exactly this decision.
    std::optional<std::vector<ResolvedGrant>> decide(std::string_view command, std::string_view window_label,
                                                     std::string_view webview_label, const CallOrigin& origin) const;

    bool has_app_manifest() const { return m_has_app_manifest; }
    const AccessManifests& manifests() const { return m_manifests; }
    const std::map<ScopeKey, ResolvedScope>& command_scopes() const { return m_command_scopes; }
    const std::map<std::string, ResolvedScope, std::less<>>& global_scopes() const { return m_global_scopes; }

private:
    mutable std::mutex m_mutex;
    AccessManifests m_manifests;
    bool m_has_app_manifest = false;
    GrantMap m_allowed;
    GrantMap m_denied;
    std::map<ScopeKey, ResolvedScope> m_command_scopes;
    std::map<std::string, ResolvedScope, std::less<>> m_global_scopes;
};

}  // namespace brintle::bridge
