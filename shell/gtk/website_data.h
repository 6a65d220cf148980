// Where a web view keeps its website data: the network session it is created
// with, and the proxy that session's traffic goes through.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "base/error.h"
#include "config/window_config.h"
#include "shell/gtk/gobject_ptr.h"

namespace brintle::shell::gtk {

// An ephemeral session for `incognito`; otherwise the persistent session whose
// data and cache directories are named after `identifier` (a separate store
// below them for `dataStoreIdentifier`). Every session cancels its downloads.
GPtr<WebKitNetworkSession> network_session_for(const config::WindowConfig& config, const std::string& identifier);

// Sends the session's traffic through the proxy at `proxy_url`: http, https,
// socks4, socks4a or socks5, with a host. The proxy belongs to the session, so
// every web view on the same store goes through it.
base::Result<void> apply_proxy(WebKitNetworkSession* session, const std::string& proxy_url);

}  // namespace brintle::shell::gtk
