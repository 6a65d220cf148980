// The web view of a window: engine settings, website data, and the handlers
// through which pages reach the native side.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "config/window_config.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/platform.h"

namespace brintle::shell::gtk {

class Webview {
public:
    // Creates the view and starts loading the configured page.
    static base::Result<std::unique_ptr<Webview>> create(const config::WindowConfig& config, WebviewSetup setup);
    ~Webview();
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }
    WebKitWebView* view() const { return m_view.get(); }
    const std::string& label() const { return m_label; }

    void evaluate(const std::string& script);
    void reload();
    void go_back();
    void go_forward();
    void edit(EditCommand command);

private:
    Webview() = default;
    std::string m_label;
    GPtr<WebKitWebView> m_view;
    std::vector<SignalConnection> m_signals;
};

}  // namespace brintle::shell::gtk
