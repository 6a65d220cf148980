// The application builder with the shell's defaults. Creating it has the
// bridge draw the per-run invoke key that every bridge call must present.
#pragma once

#include "base/entropy.h"
#include "base/error.h"
#include "bridge/invoke_key.h"

namespace brintle::shell {

struct AppBuilder {
    bridge::InvokeKey invoke_key;  // held in memory only; moved into the bridge
    bool default_menu_enabled = true;
    bool activate_ignoring_other_apps = true;
};

base::Result<AppBuilder> create_default_builder(base::EntropySource& entropy);

}  // namespace brintle::shell
