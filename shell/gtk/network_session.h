// The engine's network session for a web view: where its website data lives
// (shell/website_data.h decides), downloads cancelled, and the proxy its
// traffic goes through.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "base/error.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/website_data.h"

namespace brintle::shell::gtk {

// The store the shell chose, in this user's folders; an error when the
// environment gives no home to keep it in.
base::Result<WebsiteDataStore> store_for(const WebsiteData& data);

// The session of the store the shell chose; the application's directories
// are named after its app identifier. Every session cancels its downloads.
GPtr<WebKitNetworkSession> network_session_for(const WebsiteData& data);

// Starts the persistent session of that store, and with it the engine's
// network process, ahead of the first web view (which then finds it made).
// A non-persistent store is left alone: each web view gets its own.
void start_network_session(const WebsiteData& data);

// Sends the session's traffic through the proxy at `proxy_url`: http, https,
// socks4, socks4a or socks5, with a host. The proxy belongs to the session, so
// every web view on the same store goes through it.
base::Result<void> apply_proxy(WebKitNetworkSession* session, const std::string& proxy_url);

}  // namespace brintle::shell::gtk
