// Custom URL schemes on the engine's web context. The context knows one
// handler per scheme, so each scheme is registered once and every request is
// routed to the handler of the web view that issued it.
#pragma once

#include <webkit/webkit.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "shell/platform.h"

namespace brintle::shell::gtk {

// A scheme name we may take: valid syntax, and none the engine serves itself.
bool is_custom_scheme_name(std::string_view scheme);

// Registers `scheme` on the default web context, once, CORS-enabled and
// secure so that an https page may fetch it.
void register_scheme(const std::string& scheme);

// The request as plain data, its body read whole, or up to one byte past
// max_body (the rest is left unread).
base::Result<SchemeRequest> read_scheme_request(WebKitURISchemeRequest* request, std::string webview_label,
                                                std::size_t max_body);

// Ends `request` with a network error the page sees as a failed fetch.
void fail_scheme_request(WebKitURISchemeRequest* request, const std::string& why);

// Answers `request` at most once. Dropped unanswered, it releases the request,
// which stays pending in the page. Main thread only.
std::unique_ptr<SchemeResponder> make_scheme_responder(WebKitURISchemeRequest* request);

// Responders made above and neither answered nor released: the requests the
// native side still holds.
std::size_t held_scheme_requests();

}  // namespace brintle::shell::gtk
