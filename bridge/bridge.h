// The native end of the page bridge: the ipc scheme and the "ipc" message
// handler in, the dispatch through the plugins, answers out.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "base/web_request.h"
#include "bridge/access_authority.h"
#include "bridge/dispatch.h"
#include "bridge/events.h"
#include "bridge/invoke_key.h"

namespace brintle::bridge {

// What the bridge needs from the shell that hosts it.
struct BridgeHost {
    // The call site of the web view with this label, if it still exists.
    std::function<std::optional<CallSite>(const std::string& webview_label)> find_webview;
    PageEvaluator evaluate;
};

// The built-in plugins in their order, the channel plugin last.
inline constexpr std::string_view kPluginOrder[] = {"path", "event",     "window", "webview",
                                                    "app",  "resources", "image",  "menu"};

class Bridge {
public:
    // The bridge keeps the key: it goes into the transport script of every
    // web view and is compared with the one each call presents.
    Bridge(InvokeKey invoke_key, const AccessAuthority& authority, base::Url frontend, BridgeHost host,
           KeyMismatchLog log = {});

    // The document-start scripts of the web view `label` (its window has the
    // same label), in order: script 0 for the message handler, then 1 to 8.
    std::vector<std::string> scripts_for(const std::string& label, bool freeze_prototype) const;

    // A request to the ipc scheme, from the web view named in it.
    void on_ipc_request(base::SchemeRequest request, std::unique_ptr<base::SchemeResponder> responder);
    // A string posted to the "ipc" message handler from the page at frame_url.
    void on_message(const std::string& webview_label, std::string_view body, std::string frame_url);

    // Raises an event for the pages that listen for it.
    void emit(const std::string& event, const EventTarget& to, const nlohmann::json& payload);

    const PluginRegistry& plugins() const { return m_dispatcher->plugins(); }
    ListenerTable& listeners() { return m_listeners; }
    ChannelPlugin& channel() { return *m_channel; }

private:
    std::string m_transport;
    BridgeHost m_host;
    ListenerTable m_listeners;
    ChannelPlugin* m_channel = nullptr;
    std::unique_ptr<Dispatcher> m_dispatcher;
};

}  // namespace brintle::bridge
