// The web view of a window: engine settings, website data, how it answers
// navigations, new windows, downloads, dialogs, device requests, crashes and
// extra mouse buttons, and the handlers through which pages reach the native side.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/window_config.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_state.h"
#include "shell/platform.h"
#include "shell/window_event.h"

namespace brintle::shell::gtk {

class DropCapture;
class ExtraButtons;
class MediaPrompt;

// What the web view reports to its window.
struct WebviewHooks {
    // Drag-and-drop steps over the web view (DragEnter, DragOver, DragDrop, DragLeave).
    std::function<void(const WindowChange&)> on_drag;
    // Requests to the schemes of its setup, and strings posted to its message handler.
    SchemeHandler on_scheme_request;
    MessageHandler on_script_message;
    // The page entered (true) or left (false) element full screen; the
    // engine then makes the window full screen or ends that itself.
    std::function<void(bool)> on_page_full_screen;
    // The mouse's back and forward buttons; without a hook they do nothing.
    std::function<void(const ExtraButtonEvent&)> on_extra_button;
};

class Webview {
public:
    // Creates the view and starts loading the configured page.
    static base::Result<std::unique_ptr<Webview>> create(const config::WindowConfig& config, WebviewSetup setup,
                                                         WebviewHooks hooks = {});
    ~Webview();
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;

    // The Webview that owns `view`, if any.
    static Webview* from_view(WebKitWebView* view);

    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }
    WebKitWebView* view() const { return m_view.get(); }
    const std::string& label() const { return m_label; }

    // Held until the first page commits, then run in order; at once after that.
    void evaluate(const std::string& script);
    // At once, in the setup's input world; `done` gets the boolean result.
    void evaluate_input(const std::string& script, base::UniqueFunction<void(std::optional<bool>)> done);
    void add_document_start_script(const std::string& script);
    void go_back();
    void go_forward();
    void edit(EditCommand command);

    // A request to one of the custom schemes, issued by this view.
    void handle_scheme_request(WebKitURISchemeRequest* request);

private:
    Webview() = default;
    void connect_signals();
    void install_message_handler();
    static void input_evaluated(GObject* source, GAsyncResult* result, gpointer data);
    void run_now(const std::string& script);
    void on_load_changed(WebKitLoadEvent event);
    void on_uri_changed();
    void on_process_terminated();
    void on_ipc_message(JSCValue* value);
    void on_permission_request(WebKitPermissionRequest* request);

    // Declared first so that it goes last.
    GPtr<WebKitWebView> m_view;
    GPtr<WebKitUserContentManager> m_content;
    GPtr<GCancellable> m_cancellable;
    std::string m_label;
    std::set<std::string> m_schemes;
    std::string m_message_handler;  // empty: none installed
    std::string m_input_world;
    std::size_t m_max_request_body = 0;
    SchemeHandler m_on_scheme_request;
    MessageHandler m_on_script_message;
    std::function<void(bool)> m_on_page_full_screen;
    std::vector<SignalConnection> m_signals;

    // Held scripts, the page posted messages come from, the reload after a crash.
    PageState m_page;

    std::unique_ptr<ExtraButtons> m_extra_buttons;
    std::unique_ptr<DropCapture> m_drop_capture;
    std::unique_ptr<MediaPrompt> m_media_prompt;
};

}  // namespace brintle::shell::gtk
