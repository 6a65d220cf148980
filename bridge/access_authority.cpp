/*
 * Decides whether a page may run a command by walking the grants stored under the command's full
 * name. Denials come first and look at the origin only; allows then need both the origin and a
 * label to match. The constructor moves the caller's manifests and grants in, and decide only
 * reads them, under the lock.
 */
#include "bridge/access_authority.h"

#include <algorithm>
#include <utility>

#include "bridge/glob.h"

namespace brintle::bridge {
namespace {

// Local pages take only local grants and remote pages only remote ones, so even a remote pattern
// of "*" does not reach a local page.
bool applies_to(const ResolvedGrant& grant, const CallOrigin& origin) {
    if (origin.kind == CallOrigin::Kind::Local) {
        return std::holds_alternative<LocalContext>(grant.context);
    }
    const auto* remote = std::get_if<RemoteContext>(&grant.context);
    return remote != nullptr && glob_match(remote->url_pattern, origin.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [label](const std::string& p) { return glob_match(p, label); });
}

}  // namespace

AccessAuthority::AccessAuthority(AccessManifests manifests, ResolvedGrantSet grants)
    : m_manifests(std::move(manifests)),
      m_has_app_manifest(grants.has_app_manifest),
      m_allowed(std::move(grants.allowed)),
      m_denied(std::move(grants.denied)),
      m_command_scopes(std::move(grants.command_scopes)),
      m_global_scopes(std::move(grants.global_scopes)) {}

std::optional<std::vector<ResolvedGrant>> AccessAuthority::decide(std::string_view command,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const CallOrigin& origin) const {
    std::lock_guard lock(m_mutex);

    if (auto denied = m_denied.find(command); denied != m_denied.end()) {
        const bool blocked =
            std::ranges::any_of(denied->second, [&](const ResolvedGrant& g) { return applies_to(g, origin); });
        if (blocked) return std::nullopt;
    }

    auto allowed = m_allowed.find(command);
    if (allowed == m_allowed.end()) return std::nullopt;

    std::vector<ResolvedGrant> kept;
    for (const ResolvedGrant& grant : allowed->second) {
        if (!applies_to(grant, origin)) continue;
        // One matching label is enough, window or webview. An empty pattern list matches nothing,
        // since any_of over no elements is false.
        if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label)) {
            // The grant is copied, so the result does not depend on the authority once the lock is
            // released.
            kept.push_back(grant);
        }
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace brintle::bridge
