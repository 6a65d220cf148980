/*
 * Connects pages to the plugins over two inbound routes, scheme requests and posted messages. Both
 * find the calling web view, parse the input into a call and hand it to the one dispatcher with a
 * responder that knows how to answer on that route. Scheme calls are answered through their
 * request's responder, message calls by running a script in the page. Events raised natively skip
 * the dispatcher and go straight to the listener table.
 */
#include "bridge/bridge.h"

#include "bridge/message.h"
#include "bridge/reply.h"
#include "bridge/scheme_request.h"
#include "bridge/scripts.h"

namespace brintle::bridge {

// The key object is taken apart in two steps: its transport script moves into the member here, its
// key into the dispatcher at the end of the body. The body must use m_host, since host has been
// moved from.
Bridge::Bridge(InvokeKey invoke_key, const AccessAuthority& authority, base::Url frontend, BridgeHost host,
               KeyMismatchLog log)
    : m_transport(std::move(invoke_key.m_transport)), m_host(std::move(host)) {
    PluginRegistry plugins;
    for (std::string_view name : kPluginOrder) {
        if (name == "event")
            plugins.add(std::make_unique<EventPlugin>(m_listeners, m_host.evaluate));
        else
            plugins.add(std::make_unique<NamedPlugin>(std::string(name)));
    }
    auto channel = std::make_unique<ChannelPlugin>();
    // The raw pointer is taken before ownership moves to the registry; moving the unique_ptr
    // leaves the plugin at the same address.
    m_channel = channel.get();
    plugins.add(std::move(channel));
    m_dispatcher = std::make_unique<Dispatcher>(std::move(invoke_key.m_key), authority, std::move(frontend),
                                                std::move(plugins), std::move(log));
}

std::vector<std::string> Bridge::scripts_for(const std::string& label, bool freeze_prototype) const {
    std::vector<std::string> scripts{ipc_stub_script()};
    for (std::string& script : webview_scripts(m_transport, {label, label, plugins().names(), freeze_prototype}))
        scripts.push_back(std::move(script));
    return scripts;
}

void Bridge::on_ipc_request(base::SchemeRequest request, std::unique_ptr<base::SchemeResponder> responder) {
    // OPTIONS is answered before the web view lookup, so a preflight succeeds even for an unknown
    // label.
    if (request.method == "OPTIONS") return responder->respond(preflight_reply());
    if (request.method != "POST") return responder->respond(method_not_allowed_reply());
    auto site = m_host.find_webview ? m_host.find_webview(request.webview_label) : std::nullopt;
    if (!site) return responder->respond(server_error_reply("failed to acquire webview reference"));
    auto call = parse_scheme_request(std::move(request));
    if (!call) return responder->respond(server_error_reply(call.error().message));
    // The closure owns the responder, so the answer can be sent after this function has returned.
    m_dispatcher->dispatch(*site, std::move(*call),
                           [responder = std::move(responder)](InvokeResponse response) mutable {
                               responder->respond(scheme_reply(std::move(response)));
                           });
}

void Bridge::on_message(const std::string& webview_label, std::string_view body, std::string frame_url) {
    auto site = m_host.find_webview ? m_host.find_webview(webview_label) : std::nullopt;
    // With no web view there is no page to report to, so the message is dropped silently.
    if (!site) return;
    auto call = parse_message(body, std::move(frame_url));
    if (!call) return m_host.evaluate(site->webview_label, console_error_script(call.error().message));
    // The callback ids are copied out before the call is moved into dispatch. Evaluator and label
    // are copies too, so the closure does not refer back to this object.
    InvokeResponder responder = [evaluate = m_host.evaluate, label = site->webview_label, callback = call->callback,
                                 error = call->error](InvokeResponse response) {
        evaluate(label, run_callback_script(callback, error, response));
    };
    m_dispatcher->dispatch(*site, std::move(*call), std::move(responder));
}

void Bridge::emit(const std::string& event, const EventTarget& to, const nlohmann::json& payload) {
    m_listeners.deliver(event, to, payload, m_host.evaluate);
}

}  // namespace brintle::bridge
