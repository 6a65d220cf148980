// The remote web app's address.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace brintle::config {

// Accepts only https://<host>/app/; a loopback host may also use http and a
// port, so that tests and a local demo run without certificates.
base::Result<base::Url> parse_app_url(std::string_view text);

}  // namespace brintle::config
