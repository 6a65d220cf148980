// Cost of one access decision and of building the authority.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bridge/access_authority.h"
#include "bridge/access_manifest.h"
#include "bridge/core_authority.h"
#include "bridge/origin.h"

namespace brintle::bridge {
namespace {

// Every full command name of the core vocabulary.
std::vector<std::string> all_commands(const AccessManifests& manifests) {
    // Only allow permissions add names: a deny permission leaves commands_allowed empty, so the
    // 330 core permissions give 165 names, one for each command.
    std::vector<std::string> names;
    for (const auto& [key, manifest] : manifests) {
        if (key == kCoreManifestKey) continue;
        // A plugin's key is the core key, one separator character and the plugin's name; this
        // keeps the name.
        const std::string plugin = key.substr(kCoreManifestKey.size() + 1);
        for (const auto& [id, permission] : manifest.permissions) {
            for (const std::string& command : permission.commands_allowed) {
                names.push_back(plugin_command_name(plugin, command));
            }
        }
    }
    return names;
}

// 1,000 grants spread over the 165 commands, a tenth of them denials that
// reach only an admin area of the remote site.
AccessAuthority authority_with_1000_grants() {
    AccessManifests manifests = core_access_manifests();
    const std::vector<std::string> commands = all_commands(manifests);
    ResolvedGrantSet grants;
    for (std::size_t i = 0; i < 1000; ++i) {
        // Commands are dealt out in turn, so with 165 of them command 100 gets grants 100, 265,
        // 430, 595, 760 and 925. The list must not be empty, or the remainder divides by zero.
        const std::string& command = commands[i % commands.size()];
        const std::string window = "w" + std::to_string(i) + "-*";
        if (i % 10 == 9) {
            // A denial needs no label patterns, because decide matches denials on the origin
            // alone.
            grants.denied[command].push_back({RemoteContext{"https://app.example/admin/*"}, {}, {}, {}});
        } else if (i % 2 == 0) {
            grants.allowed[command].push_back({LocalContext{}, {window}, {"view-?"}, {}});
        } else {
            grants.allowed[command].push_back({RemoteContext{"https://app.example/*"}, {window}, {}, {}});
        }
    }
    return AccessAuthority(std::move(manifests), std::move(grants));
}

void BM_DecideCompiledIn(benchmark::State& state) {
    const auto authority = build_core_authority();
    const CallOrigin origin = CallOrigin::remote("https://app.example/app/");
    for (auto _ : state) {
        benchmark::DoNotOptimize(authority->decide("plugin:window|start_dragging", "main", "main", origin));
    }
}
BENCHMARK(BM_DecideCompiledIn);

// Window label "w<i>-main" matches exactly grant i's pattern.
void BM_Decide1000GrantsHit(benchmark::State& state) {
    const AccessAuthority authority = authority_with_1000_grants();
    // Index 100 pairs with window w265 because 265 % 165 is 100, and grant 265 is a remote allow.
    // Any other vocabulary size breaks the pair, and the check in the loop then reports it.
    const std::string command = all_commands(core_access_manifests())[100 % 165];
    const CallOrigin origin = CallOrigin::remote("https://app.example/app/index.html");
    for (auto _ : state) {
        auto decision = authority.decide(command, "w265-main", "main", origin);
        if (!decision) state.SkipWithError("expected a grant");
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_Decide1000GrantsHit);

// The command has grants, but none reaches this window: every pattern is tried.
void BM_Decide1000GrantsMiss(benchmark::State& state) {
    const AccessAuthority authority = authority_with_1000_grants();
    // Command 100 gets no denial. Its three remote grants pass the origin test, but their
    // patterns, such as "w265-*", do not match the label "main"; its three local grants already
    // fail on the origin.
    const std::string command = all_commands(core_access_manifests())[100 % 165];
    const CallOrigin origin = CallOrigin::remote("https://app.example/app/index.html");
    for (auto _ : state) {
        auto decision = authority.decide(command, "main", "main", origin);
        if (decision) state.SkipWithError("expected no grant");
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_Decide1000GrantsMiss);

// No grant carries this name, so decide returns after two failed map lookups. The name is
// set_title plus one letter, so a comparison with that key runs to the key's end.
void BM_Decide1000GrantsUnknownCommand(benchmark::State& state) {
    const AccessAuthority authority = authority_with_1000_grants();
    const CallOrigin origin = CallOrigin::remote("https://app.example/app/index.html");
    for (auto _ : state) {
        benchmark::DoNotOptimize(authority.decide("plugin:window|set_titlex", "main", "main", origin));
    }
}
BENCHMARK(BM_Decide1000GrantsUnknownCommand);

// Each pass also destroys the authority it built, so the time covers freeing the manifests and
// grants as well.
void BM_BuildCoreAuthority(benchmark::State& state) {
    for (auto _ : state) {
        auto authority = build_core_authority();
        benchmark::DoNotOptimize(authority.get());
    }
}
BENCHMARK(BM_BuildCoreAuthority);

}  // namespace
}  // namespace brintle::bridge
