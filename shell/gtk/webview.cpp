#include "shell/gtk/webview.h"

#include <map>

#include "config/window_label.h"
#include "shell/gtk/trampoline.h"

namespace brintle::shell::gtk {

namespace {

// One persistent session per website-data identifier, kept for the process.
WebKitNetworkSession* network_session(const config::WindowConfig& config, const std::string& identifier) {
    if (config.incognito) return webkit_network_session_new_ephemeral();
    static std::map<std::string, GPtr<WebKitNetworkSession>> sessions;
    auto& slot = sessions[identifier];
    if (!slot) {
        gchar* data = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
        gchar* cache = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
        slot = GPtr<WebKitNetworkSession>::adopt(webkit_network_session_new(data, cache));
        g_free(data);
        g_free(cache);
    }
    return WEBKIT_NETWORK_SESSION(g_object_ref(slot.get()));
}

std::string url_text(const config::WebviewUrl& url) {
    if (auto* e = std::get_if<config::ExternalUrl>(&url)) return e->url;
    if (auto* c = std::get_if<config::CustomSchemeUrl>(&url)) return c->url;
    // App content is served by the app-asset scheme.
    return "brintle://localhost/" + std::get<config::AppPath>(url).path;
}

}  // namespace

base::Result<std::unique_ptr<Webview>> Webview::create(const config::WindowConfig& config, WebviewSetup setup) {
    std::unique_ptr<Webview> wv(new Webview());
    wv->m_label = config.label;

    auto session = GPtr<WebKitNetworkSession>::adopt(network_session(config, setup.data_identifier));
    auto settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
    auto content = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    GObject* view = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(),
                                                       "settings", settings.get(), "user-content-manager",
                                                       content.get(), nullptr));
    if (!view) return std::unexpected(config::webview_creation_error("the engine returned no web view"));
    wv->m_view = GPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));

    webkit_web_view_load_uri(wv->view(), url_text(config.url).c_str());
    return wv;
}

Webview::~Webview() { m_signals.clear(); }

void Webview::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void Webview::reload() { webkit_web_view_reload(view()); }
void Webview::go_back() { webkit_web_view_go_back(view()); }
void Webview::go_forward() { webkit_web_view_go_forward(view()); }

void Webview::edit(EditCommand command) {
    const char* name = nullptr;
    switch (command) {
        case EditCommand::Undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
        case EditCommand::Redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
        case EditCommand::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
        case EditCommand::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
        case EditCommand::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
        case EditCommand::SelectAll: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    }
    webkit_web_view_execute_editing_command(view(), name);
}

}  // namespace brintle::shell::gtk
