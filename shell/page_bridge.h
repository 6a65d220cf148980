// The page bridge in the running application: every web view gets the two
// schemes, the "ipc" message handler and the page scripts, and window events
// go to the pages that listen for them.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "shell/window_event.h"

namespace brintle::shell {

class ShellApp;

// Registers the schemes, the message handler and the web-view set-up on
// `app`, before any window exists; the bridge keeps `invoke_key`. The bridge
// returned must outlive the loop.
std::unique_ptr<bridge::Bridge> install_page_bridge(ShellApp& app, bridge::InvokeKey invoke_key);

// What a page listener receives with the event of this change.
nlohmann::json window_event_payload(const WindowChange& change);

}  // namespace brintle::shell
