#include "shell/page_bridge.h"

#include <map>
#include <string>

#include "base/fatal.h"
#include "base/overload.h"
#include "bridge/asset_scheme.h"
#include "bridge/names.h"
#include "shell/app.h"

namespace brintle::shell {

namespace {

nlohmann::json position(const change::Position& p) { return {{"x", p.x}, {"y", p.y}}; }

}  // namespace

nlohmann::json window_event_payload(const WindowChange& change) {
    using nlohmann::json;
    return std::visit(
        base::Overload{
            [](const change::Resized& c) -> json { return {{"width", c.size.width}, {"height", c.size.height}}; },
            [](const change::Moved& c) -> json { return {{"x", c.x}, {"y", c.y}}; },
            [](const change::CloseRequested&) -> json { return nullptr; },
            [](const change::Destroyed&) -> json { return nullptr; },
            [](const change::Focused&) -> json { return nullptr; },
            [](const change::ScaleFactorChanged& c) -> json {
                return {{"scaleFactor", c.scale_factor},
                        {"size", {{"width", c.size.width}, {"height", c.size.height}}}};
            },
            [](const change::ThemeChanged& c) -> json { return c.dark ? "dark" : "light"; },
            [](const change::DragEnter& c) -> json { return {{"paths", c.paths}, {"position", position(c.position)}}; },
            [](const change::DragOver& c) -> json { return {{"position", position(c.position)}}; },
            [](const change::DragDrop& c) -> json { return {{"paths", c.paths}, {"position", position(c.position)}}; },
            [](const change::DragLeave&) -> json { return nullptr; },
        },
        change);
}

std::unique_ptr<bridge::Bridge> install_page_bridge(ShellApp& app, bridge::InvokeKey invoke_key) {
    const AppContext& context = app.context();
    // The context builder made it from the app's URL.
    const auto& frontend = context.config.build.frontend_url;
    if (!frontend) base::fatal("the configuration has no frontend location");

    bridge::BridgeHost host{
        [&app](const std::string& label) -> std::optional<bridge::CallSite> {
            // Each window holds one web view of the same label.
            if (!app.window_of(label)) return std::nullopt;
            return bridge::CallSite{label, label};
        },
        [&app](const std::string& label, const std::string& script) { app.evaluate_script(label, script); },
    };
    auto page_bridge =
        std::make_unique<bridge::Bridge>(std::move(invoke_key), *context.authority, *frontend, std::move(host));
    bridge::Bridge* b = page_bridge.get();

    app.set_scheme_handler(std::string(bridge::names::kIpcScheme),
                           [b](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
                               b->on_ipc_request(std::move(request), std::move(responder));
                           });
    // Each web view's origin, fixed when it is prepared.
    auto origins = std::make_shared<std::map<std::string, std::string>>();
    app.set_scheme_handler(
        std::string(bridge::names::kAssetScheme),
        [&app, origins](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
            auto origin = origins->find(request.webview_label);
            responder->respond(bridge::asset_reply(
                request.url, [&app](std::string_view path) { return app.context().assets->get(path); },
                origin == origins->end() ? "null" : origin->second));
        });
    app.set_message_handler(std::string(bridge::names::kMessageHandler),
                            [b](const std::string& label, std::string body, std::string frame_url) {
                                b->on_message(label, body, std::move(frame_url));
                            });
    app.set_webview_setup([&app, b, origins](const config::WindowConfig& config) {
        WebviewSetup setup = app.default_webview_setup(config);
        (*origins)[config.label] = bridge::window_origin(setup.start_url);
        setup.document_start_scripts = b->scripts_for(config.label, app.context().config.app.security.freeze_prototype);
        return setup;
    });
    return page_bridge;
}

}  // namespace brintle::shell
