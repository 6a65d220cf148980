// Window labels: the rule a label must meet, and the errors of the window layer
// in the exact words the shell reports them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brintle::config {

// Every character a Unicode letter or number, or one of `-`, `/`, `:`, `_`.
// The empty label passes; text that is not UTF-8 does not.
bool is_valid_label(std::string_view label);

base::Error invalid_label_error();
base::Error window_creation_error();
base::Error webview_creation_error(std::string_view engine_error);
base::Error label_taken_error(std::string_view label);

// The message of the fatal stop when a window cannot be made at start-up.
std::string setup_failure_message(const base::Error& cause);

// The checks before a window is built: the label rule, then uniqueness.
base::Result<void> check_new_window(std::string_view label, const std::function<bool(std::string_view)>& label_taken);

}  // namespace brintle::config
