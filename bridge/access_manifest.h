// The command and permission vocabulary of the core plugins: one access
// manifest per plugin plus the `core` manifest that gathers their defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brintle::bridge {

inline constexpr std::string_view kCoreManifestKey = "core";
inline constexpr std::string_view kDefaultSetIdentifier = "default";

// One named permission: the commands it allows or denies.
struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;  // local, lower kebab case: "allow-set-title"
    std::optional<std::string> description;
    std::vector<std::string> commands_allowed;  // snake case, as the plugin names them
    std::vector<std::string> commands_denied;
    std::optional<std::vector<nlohmann::json>> scope_allowed;
    std::optional<std::vector<nlohmann::json>> scope_denied;
    std::optional<std::vector<std::string>> platforms;
};

// A named, ordered list of permission identifiers.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct AccessManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Keyed "core:<plugin>" for a plugin, and "core" for the gathering manifest.
using AccessManifests = std::map<std::string, AccessManifest, std::less<>>;

// The ten compiled-in manifests.
AccessManifests core_access_manifests();

// "plugin:<plugin>|<command>", the name a page passes to invoke.
std::string plugin_command_name(std::string_view plugin, std::string_view command);

// "allow-" or "deny-" (the prefix) followed by the command in kebab case.
std::string permission_identifier(std::string_view prefix, std::string_view command);

}  // namespace brintle::bridge
