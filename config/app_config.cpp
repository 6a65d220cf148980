/*
 * Returns the fixed, ordered list of relative icon paths used for packaging.
 */
#include "config/app_config.h"

namespace brintle::config {

std::vector<std::string> bundle_icon_list() {
    return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
}

}  // namespace brintle::config
