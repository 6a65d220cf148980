#include "src/context_builder.h"

#include <string_view>

#include "base/fatal.h"
#include "config/app_url.h"
#include "bridge/core_authority.h"
#include "src/default_icon.h"

namespace brintle {

shell::AppContext build_context(shell::AssetTableRecord assets, std::string_view app_url) {
    using base::unwrap;
    // Identity.
    config::AppConfig cfg;
    cfg.identity = config::Identity{.product_name = std::string(config::kProductName),
                                    .version = std::string(config::kVersionText),
                                    .identifier = config::kIdentifier};
    // The one window, pointed at the remote web app.
    base::Url window_url = unwrap(config::parse_app_url(app_url));
    cfg.app.windows.push_back(config::main_window_config(window_url.href()));
    // The same text again as the frontend location.
    cfg.build.frontend_url = unwrap(config::parse_app_url(app_url));
    // Packaging.
    cfg.bundle.icons = config::bundle_icon_list();

    shell::AppContext ctx;
    ctx.config = std::move(cfg);
    // The asset table, on the heap.
    ctx.assets = std::make_unique<shell::EmbeddedAssets>(std::move(assets));
    // Package information.
    ctx.package_info = {.name = "Brintle",
                        .version = unwrap(base::parse_semver(config::kVersionText)),
                        .authors = "",
                        .description = "Brintle agent desktop app",
                        .package_name = "brintle-desktop"};
    // The core access manifests, an empty grant set and the authority over them.
    ctx.authority = bridge::build_core_authority();
    // The icon of windows without one of their own.
    ctx.default_window_icon = shell::default_window_icon();
    return ctx;
}

}  // namespace brintle
