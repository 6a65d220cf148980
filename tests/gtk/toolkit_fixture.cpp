#include "toolkit_fixture.h"

#include <gdk/x11/gdkx.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "shell/assets.h"
#include "base/entropy.h"
#include "base/z85.h"
#include "shell/page_bridge.h"
#include "src/context_builder.h"

namespace brintle::test {

namespace {

constexpr const char* kReportScript =
    "function report(obj) { return fetch('/report', {method: 'POST', body: JSON.stringify(obj)}); }";

int g_next_window = 0;

}  // namespace

std::string page(const std::string& script, const std::string& body) {
    return std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>") + kReportScript +
           "</script></head><body style=\"margin:0\">" + body + "<script>" + script + "</script></body></html>";
}

TestServer::TestServer() {
    m_server = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        ADD_FAILURE() << "test server: " << error->message;
        g_error_free(error);
        return;
    }
    GSList* uris = soup_server_get_uris(m_server);
    m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    soup_server_add_handler(m_server, nullptr, handle, this, nullptr);
}

TestServer::~TestServer() {
    release();
    soup_server_disconnect(m_server);
    g_object_unref(m_server);
}

std::string TestServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
std::string TestServer::url(const std::string& path) const { return origin() + path; }

void TestServer::page(const std::string& path, std::string body, Headers headers) {
    m_pages[path] = {std::move(body), std::move(headers)};
}

int TestServer::hits(const std::string& path) const {
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

void TestServer::release() {
    m_held_paths.clear();
    for (SoupServerMessage* msg : m_held) {
        soup_server_message_set_status(msg, 503, nullptr);
        soup_server_message_unpause(msg);
        g_object_unref(msg);
    }
    m_held.clear();
}

void TestServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<TestServer*>(data);
    GUri* uri = soup_server_message_get_uri(msg);
    self->m_hosts.emplace_back(g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(msg);
    const char* agent = soup_message_headers_get_one(request_headers, "User-Agent");
    self->m_user_agents.emplace_back(agent ? agent : "");
    std::string p = path;
    self->m_hits[p]++;

    if (p == "/report" && g_strcmp0(soup_server_message_get_method(msg), "POST") == 0) {
        SoupMessageBody* body = soup_server_message_get_request_body(msg);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        self->m_reports.push_back(nlohmann::json::parse(std::string(text ? text : "", size), nullptr, false));
        g_bytes_unref(bytes);
        soup_server_message_set_status(msg, 204, nullptr);
        return;
    }
    if (self->m_held_paths.contains(p)) {
        soup_server_message_pause(msg);
        self->m_held.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
        return;
    }
    auto it = self->m_pages.find(p);
    if (it == self->m_pages.end()) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    std::string type = "text/html; charset=utf-8";
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    for (const auto& [name, value] : it->second.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            type = value;
        else
            soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_COPY, it->second.body.data(),
                                     it->second.body.size());
}

std::optional<nlohmann::json> TestServer::report(const std::function<bool(const nlohmann::json&)>& match,
                                                 double seconds) {
    std::optional<nlohmann::json> found;
    spin_until(
        [&] {
            for (auto it = m_reports.begin(); it != m_reports.end(); ++it) {
                if (match(*it)) {
                    found = std::move(*it);
                    m_reports.erase(it);
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

std::optional<nlohmann::json> TestServer::report_kind(const std::string& kind, double seconds) {
    return report([&](const nlohmann::json& r) { return r.is_object() && r.value("kind", "") == kind; }, seconds);
}

bool TestServer::has_report_kind(const std::string& kind) const {
    for (const auto& r : m_reports)
        if (r.is_object() && r.value("kind", "") == kind) return true;
    return false;
}

bool spin_until(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A tick keeps the blocking iteration from waiting past the deadline.
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

void spin_for(double seconds) {
    spin_until([] { return false; }, seconds);
}

config::WindowConfig test_config(const std::string& url) {
    config::WindowConfig config;
    config.label = "test-" + std::to_string(++g_next_window);
    config.url = config::ExternalUrl{url};
    return config;
}

TestWindow::TestWindow(const config::WindowConfig& config, shell::WebviewSetup setup, shell::gtk::WebviewHooks hooks) {
    // The configuration decides, as in the shell, under the tests' own name.
    if (setup.website_data.app_identifier.empty())
        setup.website_data = shell::choose_website_data(config, "com.brintle.toolkit-test");
    if (setup.start_url.empty()) setup.start_url = shell::start_url(config.url);
    auto created = shell::gtk::Webview::create(config, std::move(setup), std::move(hooks));
    if (!created) {
        ADD_FAILURE() << "web view: " << created.error().message;
        return;
    }
    m_webview = std::move(*created);
    // A content process that dies on its own is a crash, whatever the test
    // checks next: the line tells tools/run-display-tests not to run it again.
    g_signal_connect(view(), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                         if (reason != WEBKIT_WEB_PROCESS_CRASHED) return;
                         std::fprintf(stderr, "BRINTLE-CRASH: the web content process died\n");
                         ADD_FAILURE() << "the web content process crashed";
                     }),
                     nullptr);
    m_title = "brintle-toolkit-" + config.label;
    m_window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(m_window, m_title.c_str());
    gtk_window_set_default_size(m_window, 800, 600);
    gtk_window_set_child(m_window, m_webview->widget());
    gtk_window_present(m_window);
    gtk_widget_grab_focus(m_webview->widget());
}

TestWindow::~TestWindow() {
    if (m_window) gtk_window_destroy(m_window);
    m_webview.reset();
    // Let the engine take the view down before the next test starts.
    spin_for(0.1);
}

std::string TestWindow::xid() const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_window));
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

bool TestWindow::wait_loaded(double seconds) {
    return spin_until([&] { return !webkit_web_view_is_loading(view()) && webkit_web_view_get_uri(view()) != nullptr; },
                      seconds);
}

std::optional<nlohmann::json> TestWindow::eval(const std::string& expression, double seconds) {
    struct Result {
        bool done = false;
        std::optional<nlohmann::json> value;
    };
    auto result = std::make_shared<Result>();
    std::string script = "JSON.stringify((" + expression + "))";
    auto* holder = new std::shared_ptr<Result>(result);
    webkit_web_view_evaluate_javascript(
        view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> r(static_cast<std::shared_ptr<Result>*>(data));
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
            if (value && jsc_value_is_string(value)) {
                gchar* text = jsc_value_to_string(value);
                (*r)->value = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
            }
            if (value) g_object_unref(value);
            (*r)->done = true;
        },
        holder);
    spin_until([&] { return result->done; }, seconds);
    return result->value;
}

std::string xdotool(const std::vector<std::string>& args) {
    std::vector<gchar*> argv{const_cast<gchar*>("xdotool")};
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    std::string line = "xdotool";
    for (const auto& a : args) line += " " + a;
    // Input that was never sent must not pass for input that had no effect.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                      &error)) {
        ADD_FAILURE() << "xdotool could not run: " << error->message;
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, &error)) {
        ADD_FAILURE() << line << ": " << error->message << "; " << (err ? err : "");
        g_error_free(error);
    } else if (err && std::strstr(err, "No such key name")) {
        // xdotool skips a key name it does not know and still exits with 0.
        ADD_FAILURE() << line << ": " << err;
    }
    std::string text = out ? out : "";
    g_free(out);
    g_free(err);
    return text;
}

// Windows are TestWindows; iteration ends run from an idle source of the
// test's loop; everything else the shell may ask is left undone.
class TestPlatform final : public shell::Platform {
public:
    ~TestPlatform() override {
        if (m_idle) g_source_remove(m_idle);
    }

    std::function<void(shell::WebviewSetup&)> adjust;

    TestWindow* window(const std::string& label) {
        for (auto& [id, w] : m_windows)
            if (w.first == label) return w.second.get();
        return nullptr;
    }
    void close_all() { m_windows.clear(); }

    base::Result<void> init(shell::PlatformHandler& handler, const std::string&, const std::string&) override {
        m_handler = &handler;
        return {};
    }
    base::Result<void> run_loop() override { return {}; }
    void stop_loop() override {}
    void request_iteration_end() override {
        if (m_idle) return;
        m_idle = g_idle_add(
            +[](gpointer self) -> gboolean {
                auto* p = static_cast<TestPlatform*>(self);
                p->m_idle = 0;
                p->m_handler->on_iteration_end();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    base::Result<void> install_menu(const shell::Menu&) override { return {}; }
    void show_about(const shell::AboutDetails&) override {}
    void activate_app() override {}
    void quit() override {}

    base::Result<shell::WindowId> create_window(const config::WindowConfig& config,
                                                shell::WebviewSetup setup) override {
        setup.website_data.app_identifier = "";  // the toolkit tests' own website data
        if (adjust) adjust(setup);
        shell::gtk::WebviewHooks hooks;
        hooks.on_scheme_request = [this](shell::SchemeRequest request, std::unique_ptr<shell::SchemeResponder> r) {
            m_handler->on_scheme_request(std::move(request), std::move(r));
        };
        hooks.on_script_message = [this](const std::string& label, std::string body, std::string frame_url) {
            m_handler->on_script_message(label, std::move(body), std::move(frame_url));
        };
        const shell::WindowId id = m_next_id++;
        m_windows[id] = {config.label, std::make_unique<TestWindow>(config, std::move(setup), std::move(hooks))};
        return id;
    }
    void destroy_window(shell::WindowId id) override { m_windows.erase(id); }
    void set_theme(std::optional<config::Theme>) override {}
    void present_window(shell::WindowId) override {}
    std::optional<shell::WindowId> focused_window() override { return std::nullopt; }
    void request_close(shell::WindowId) override {}
    void minimize(shell::WindowId) override {}
    void toggle_maximize(shell::WindowId) override {}
    void toggle_fullscreen(shell::WindowId) override {}
    void hide_app() override {}

    void evaluate_script(const std::string& label, const std::string& script) override {
        if (TestWindow* w = window(label)) w->webview().evaluate(script);
    }
    void evaluate_input_script(const std::string&, const std::string&,
                               brintle::base::UniqueFunction<void(std::optional<bool>)>) override {}
    void go_back(const std::string&) override {}
    void go_forward(const std::string&) override {}
    void edit_command(const std::string&, shell::EditCommand) override {}

private:
    shell::PlatformHandler* m_handler = nullptr;
    guint m_idle = 0;
    shell::WindowId m_next_id = 1;
    std::map<shell::WindowId, std::pair<std::string, std::unique_ptr<TestWindow>>> m_windows;
};

ShellUnderTest::ShellUnderTest(const TestServer& server, const std::string& url)
    : m_platform(std::make_unique<TestPlatform>()) {
    auto builder = shell::create_default_builder(base::system_entropy());
    if (!builder) {
        ADD_FAILURE() << builder.error().message;
        std::abort();
    }
    builder->default_menu_enabled = false;
    // A key the test knows, so that it can look for it where it must not be.
    std::vector<uint8_t> bytes(16);
    if (!base::system_entropy().fill(bytes)) std::abort();
    m_key = *base::z85_encode(bytes);
    builder->invoke_key = bridge::InvokeKey::from_text(m_key);
    shell::AppContext context = build_context({}, server.url("/app/"));
    context.config.app.windows.at(0).url = config::ExternalUrl{url};
    bridge::InvokeKey key = std::move(builder->invoke_key);
    m_app = std::make_unique<shell::ShellApp>(*m_platform, std::move(*builder), std::move(context));
    m_bridge = shell::install_page_bridge(*m_app, std::move(key));
    if (auto r = m_app->assemble(); !r) ADD_FAILURE() << r.error().message;
}

ShellUnderTest::~ShellUnderTest() {
    // The web views go first: their handlers lead to the app and the bridge.
    m_platform->close_all();
    m_app.reset();
    m_bridge.reset();
}

void ShellUnderTest::adjust_setup(std::function<void(shell::WebviewSetup&)> adjust) {
    m_platform->adjust = std::move(adjust);
}

void ShellUnderTest::launch() { m_app->on_launched(); }

TestWindow& ShellUnderTest::window() {
    TestWindow* w = m_platform->window(std::string(config::kDefaultLabel));
    if (!w) {
        ADD_FAILURE() << "the app has no window";
        std::abort();
    }
    return *w;
}

static void focus(TestWindow& window) {
    xdotool({"windowfocus", "--sync", window.xid()});
    spin_for(0.2);
}

void click(TestWindow& window, int x, int y, int button) {
    focus(window);
    xdotool({"mousemove", "--window", window.xid(), std::to_string(x), std::to_string(y)});
    spin_for(0.2);
    xdotool({"click", std::to_string(button)});
    spin_for(0.2);
}

void keys(TestWindow& window, const std::vector<std::string>& combos) {
    focus(window);
    for (const auto& combo : combos) {
        xdotool({"key", combo});
        spin_for(0.1);
    }
}

std::vector<GtkWindow*> toplevels() {
    std::vector<GtkWindow*> out;
    GListModel* list = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* w = GTK_WINDOW(g_list_model_get_item(list, i));
        if (gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
        g_object_unref(w);
    }
    return out;
}

}  // namespace brintle::test
