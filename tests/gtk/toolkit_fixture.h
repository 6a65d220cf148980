// What the toolkit tests share: a loopback HTTP server inside the test
// process, real windows holding real web views, a main loop spun until an
// expectation is met, and real input through xdotool.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "config/window_config.h"
#include "shell/app.h"
#include "shell/gtk/webview.h"

namespace brintle::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Serves registered pages on 127.0.0.1, counts requests by path and keeps
// the JSON bodies POSTed to /report. Requests for any host are answered, so
// it also serves as an HTTP proxy.
class TestServer {
public:
    TestServer();
    ~TestServer();
    std::string url(const std::string& path) const;
    std::string origin() const;
    void page(const std::string& path, std::string body, Headers headers = {});
    int hits(const std::string& path) const;
    // Requests for `path` get no answer until released.
    void hold(const std::string& path) { m_held_paths.insert({path, true}); }
    void release();
    // The host each request named, in order.
    const std::vector<std::string>& hosts() const { return m_hosts; }
    const std::vector<std::string>& user_agents() const { return m_user_agents; }

    // The first report not yet taken that satisfies `match`, waiting up to `seconds`.
    std::optional<nlohmann::json> report(const std::function<bool(const nlohmann::json&)>& match, double seconds = 15);
    std::optional<nlohmann::json> report_kind(const std::string& kind, double seconds = 15);
    bool has_report_kind(const std::string& kind) const;

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);

    SoupServer* m_server = nullptr;
    int m_port = 0;
    struct Page {
        std::string body;
        Headers headers;
    };
    std::map<std::string, Page> m_pages;
    std::map<std::string, int> m_hits;
    std::map<std::string, bool> m_held_paths;
    std::vector<SoupServerMessage*> m_held;
    std::vector<std::string> m_hosts;
    std::vector<std::string> m_user_agents;
    std::vector<nlohmann::json> m_reports;
};

// Runs the default main context until `done` or `seconds` pass; returns `done()`.
bool spin_until(const std::function<bool()>& done, double seconds = 15);
void spin_for(double seconds);

// A top-level window holding one web view, destroyed with the object.
class TestWindow {
public:
    TestWindow(const config::WindowConfig& config, shell::WebviewSetup setup, shell::gtk::WebviewHooks hooks = {});
    ~TestWindow();
    shell::gtk::Webview& webview() { return *m_webview; }
    WebKitWebView* view() { return m_webview->view(); }
    GtkWindow* window() { return m_window; }
    const std::string& title() const { return m_title; }
    // The X window id, for xdotool.
    std::string xid() const;
    // Waits until the page has finished loading.
    bool wait_loaded(double seconds = 15);
    // Evaluates and waits for the result as JSON (via JSON.stringify in the page).
    std::optional<nlohmann::json> eval(const std::string& expression, double seconds = 10);

private:
    GtkWindow* m_window = nullptr;
    std::unique_ptr<shell::gtk::Webview> m_webview;
    std::string m_title;
};

class TestPlatform;

// The app as the program assembles it (a drawn invoke key, the context with
// the compiled-in access policy, the shell's page bridge with its schemes and
// message handler) on a platform whose windows are TestWindows in this loop.
// Between construction and launch() a test may put its own handlers in front
// of the shell's; launch() opens the app's one window on `url`.
class ShellUnderTest {
public:
    // `server` serves the app: its /app/ is the app's address.
    ShellUnderTest(const TestServer& server, const std::string& url);
    ~ShellUnderTest();
    ShellUnderTest(const ShellUnderTest&) = delete;
    ShellUnderTest& operator=(const ShellUnderTest&) = delete;

    // Changes the web view's set-up after the shell made it (e.g. other scripts).
    void adjust_setup(std::function<void(shell::WebviewSetup&)> adjust);
    void launch();

    shell::ShellApp& app() { return *m_app; }
    bridge::Bridge& bridge() { return *m_bridge; }
    const std::string& key() const { return m_key; }
    // The app's window, once launched.
    TestWindow& window();

private:
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<shell::ShellApp> m_app;
    std::unique_ptr<bridge::Bridge> m_bridge;
    std::string m_key;
};

// A window configuration for `url` with a fresh label.
config::WindowConfig test_config(const std::string& url);

// Runs xdotool with the test's display; returns its standard output.
std::string xdotool(const std::vector<std::string>& args);
// Focuses the window and clicks (or presses keys) with real XTEST events.
void click(TestWindow& window, int x, int y, int button = 1);
void keys(TestWindow& window, const std::vector<std::string>& combos);

// Every top-level window of the process.
std::vector<GtkWindow*> toplevels();

// A page that loads the report helper: report(obj) POSTs to /report.
std::string page(const std::string& script, const std::string& body = "");

}  // namespace brintle::test
