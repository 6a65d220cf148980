// The remote web app's address and the application's own origin.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace brintle::config {

// Accepts only https://<host>/app/; a loopback host may also use http and a
// port, so that tests and a local demo run without certificates.
base::Result<base::Url> parse_app_url(std::string_view text);

// A page belongs to the application when it has the frontend's scheme, host
// and port (default ports count as given).
bool is_own_origin(const base::Url& frontend, const base::Url& page);

}  // namespace brintle::config
