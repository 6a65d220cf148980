#include "bridge/core_authority.h"

#include <utility>

namespace brintle::bridge {

std::unique_ptr<AccessAuthority> build_core_authority() {
    AccessManifests manifests = core_access_manifests();
    // The program declares no capability: no grants, no application manifest.
    ResolvedGrantSet grants;
    return std::make_unique<AccessAuthority>(std::move(manifests), std::move(grants));
}

}  // namespace brintle::bridge
