// The application builder with the shell's defaults. Creating it draws the
// per-run invoke key that every bridge call must present.
#pragma once

#include <string>

#include "base/entropy.h"
#include "base/error.h"

namespace brintle::shell {

struct AppBuilder {
    std::string invoke_key;  // 20 Z85 characters; held in memory only
    // The page transport script, built once with the key; the key is in no other script.
    std::string transport_script = {};
    bool default_menu_enabled = true;
    bool activate_ignoring_other_apps = true;
};

base::Result<AppBuilder> create_default_builder(base::EntropySource& entropy);

}  // namespace brintle::shell
