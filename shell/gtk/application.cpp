#include "shell/platform.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/fatal.h"
#include "base/process.h"
#include "shell/data_folder.h"
#include "shell/gtk/about_dialog.h"
#include "shell/gtk/lost_display.h"
#include "shell/gtk/app_icon.h"
#include "shell/gtk/color_scheme.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/menu.h"
#include "shell/gtk/network_session.h"
#include "shell/gtk/webview.h"
#include "shell/gtk/window.h"

namespace brintle::shell::gtk {

namespace {

// How long a launch waits for an instance that is quitting to end.
constexpr gint64 kHandOverWait = 5 * G_USEC_PER_SEC;

// How long the session bus has to answer at launch.
constexpr gint64 kBusWait = 5 * G_USEC_PER_SEC;

// A message the toolkit or the engine ends the process after (an error, or
// a critical made fatal) ends it as a fatal stop that names the message; the
// rest is dropped. So is the toolkit's word that it lost the Wayland
// display, after which it ends the process itself with status 1.
void check_log(const char* domain, GLogLevelFlags level, const char* message, const char* file, const char* line) {
    std::string text = std::string(domain ? domain : "") + (domain ? ": " : "") + (message ? message : "");
    if (level & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) {
        std::string where = file ? std::string(file) + (line ? std::string(":") + line : "") : "a library's error";
        base::stop_process(where, text);
    }
    if (domain && std::strcmp(domain, "Gdk") == 0 && (level & G_LOG_LEVEL_MESSAGE) && message &&
        g_str_has_prefix(message, "Error ") && std::strstr(message, "display"))
        base::stop_process("the display", "the connection to the display was lost: " + text);
}

GLogWriterOutput check_structured_log(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
    const char* values[4] = {};
    static constexpr const char* kKeys[4] = {"GLIB_DOMAIN", "MESSAGE", "CODE_FILE", "CODE_LINE"};
    for (gsize i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            if (fields[i].length < 0 && std::strcmp(fields[i].key, kKeys[k]) == 0)
                values[k] = static_cast<const char*>(fields[i].value);
    check_log(values[0], level, values[1], values[2], values[3]);
    return G_LOG_WRITER_HANDLED;
}

void check_old_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    check_log(domain, level, message, nullptr, nullptr);
}

void silence_stderr() {
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null_fd < 0) return;
    base::set_report_fd(saved);
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
}

// Set the moment a quit signal arrives, on whichever thread takes it; the
// byte written to the pipe wakes the loop, which then quits.
std::atomic<bool> g_quit_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");
int g_quit_pipe[2] = {-1, -1};

void note_quit_signal(int) {
    const int saved = errno;
    g_quit_signalled = true;
    const char byte = 0;
    [[maybe_unused]] ssize_t written = write(g_quit_pipe[1], &byte, 1);
    errno = saved;
}

class GtkPlatform final : public Platform {
public:
    // The engine's network process starts while the application registers
    // and its window is built. Only once the toolkit is initialised: the
    // engine's web context, made before that, now and then dereferences a
    // null pointer and the launch dies. A launch that will only hand over to
    // the running instance starts nothing, and neither does one without a
    // display: init reports that one.
    base::Result<void> prepare_website_data(const WebsiteData& data) override {
        prepare_process(data.app_identifier);
        // Before the toolkit, which asks the bus too, without a time limit.
        if (auto bus = session_bus(); !bus) return std::unexpected(bus.error());
        if (!init_toolkit()) return {};
        if (already_running(data.app_identifier)) return {};
        auto claimed = claim_store(data, data.app_identifier, true);
        if (!claimed) return std::unexpected(claimed.error());
        if (*claimed) start_network_session(data);
        return {};
    }

    base::Result<void> init(PlatformHandler& handler, const std::string& app_id,
                            const std::string& display_name) override {
        prepare_process(app_id);
        // Without a display the toolkit would end the process itself at
        // start-up: find out first, so that the failure comes back as an error.
        if (auto bus = session_bus(); !bus) return std::unexpected(bus.error());
        if (!init_toolkit()) return base::fail(base::ErrorKind::Platform, "failed to open the display");
        m_app_id = app_id;
        m_handler = &handler;
        g_set_application_name(display_name.c_str());
        GtkApplication* app = gtk_application_new(app_id.c_str(), G_APPLICATION_HANDLES_OPEN);
        if (!app) return base::fail(base::ErrorKind::Platform, "failed to create the application object");
        m_app = GPtr<GtkApplication>::adopt(app);
        m_app_signals.push_back(connect(app, "startup", [this](GApplication* a) {
            // The loop runs until the shell stops it, windows or not.
            g_application_hold(a);
            m_started = true;
            add_actions();
            if (m_menubar) apply_menu();
        }));
        m_app_signals.push_back(connect(app, "activate", [this](GApplication*) { activated(); }));
        m_app_signals.push_back(
            connect(app, "open", [this](GApplication*, GFile** files, gint n, const gchar*) { opened(files, n); }));
        return {};
    }

    base::Result<void> run_loop() override {
        auto primary = become_primary();
        if (!primary) return std::unexpected(primary.error());
        if (!*primary) {
            base::finish_start();
            return {};  // the running instance took the launch over
        }
        // No arguments reach the toolkit.
        int status = g_application_run(G_APPLICATION(m_app.get()), 0, nullptr);
        if (status != 0) return base::fail(base::ErrorKind::Platform, "the application could not be started");
        return {};
    }

    void stop_loop() override {
        if (!m_app) return;
        give_up_name();
        g_application_quit(G_APPLICATION(m_app.get()));
    }

    void request_iteration_end() override {
        if (m_idle_pending.exchange(true)) return;
        // An idle source only while work waits: an idle loop never wakes.
        // Any thread may get here, hence the lock around the owner.
        std::lock_guard lock(m_idle_mutex);
        m_idle = add_idle([this] {
            m_idle_pending = false;
            m_handler->on_iteration_end();
            return G_SOURCE_REMOVE;
        });
    }

    base::Result<void> install_menu(const Menu& menu) override {
        m_menubar = to_gmenu(menu);
        m_accels = menu_accelerators(menu);
        if (m_started) apply_menu();
        return {};
    }

    // One About window at a time: choosing About again presents the open one.
    void show_about(const AboutDetails& details) override {
        GPtr<GtkWindow> about = m_about_window.get();
        if (!about) {
            install_app_icon(m_app_id);
            about = GPtr<GtkWindow>::ref(make_about_dialog(details, active_window()));
            m_about_window.set(about.get());
        }
        gtk_window_present(about.get());
    }

    std::optional<std::string> application_name() override {
        const char* name = g_get_application_name();
        if (!name) return std::nullopt;
        return std::string(name);
    }

    void activate_app() override {
        // The focused window, if any, comes to the front; new windows present
        // themselves. Activating "ignoring other applications" has no meaning
        // here: whether a window may take the focus from another application
        // is the window manager's decision, which the launch's startup token
        // (handled by the toolkit) informs, so the builder's setting changes nothing.
        if (GtkWindow* w = active_window()) gtk_window_present(w);
    }

    void quit() override {
        if (!m_handler) return;
        m_handler->on_terminate();
        stop_loop();
    }

    base::Result<WindowId> create_window(const config::WindowConfig& cfg, WebviewSetup setup) override {
        // The engine opens no store that was not checked and taken.
        if (auto claimed = claim_store(setup.website_data, m_app_id, false); !claimed)
            return std::unexpected(claimed.error());
        else if (!*claimed)
            return base::fail(base::ErrorKind::Platform, "the website-data folder is held by the running instance");
        const WindowId id = m_next_id++;
        WebviewHooks hooks;
        hooks.on_drag = [this, id](const WindowChange& change) { m_handler->on_window_notice({id, change}); };
        hooks.on_scheme_request = [this](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
            m_handler->on_scheme_request(std::move(request), std::move(responder));
        };
        hooks.on_script_message = [this](const std::string& label, std::string body, std::string frame_url) {
            m_handler->on_script_message(label, std::move(body), std::move(frame_url));
        };
        hooks.on_page_full_screen = [this, id](bool full) {
            if (NativeWindow* w = find(id)) w->page_full_screen(full);
        };
        hooks.on_extra_button = [this, label = cfg.label](const ExtraButtonEvent& event) {
            m_handler->on_extra_button(label, event);
        };
        auto webview = Webview::create(cfg, std::move(setup), std::move(hooks));
        if (!webview) return std::unexpected(webview.error());
        // Set up only now that the engine's processes are starting, which is
        // the longer road to the first page; it is ready before the first frame.
        install_app_icon(m_app_id);
        auto window = NativeWindow::create(id, cfg, std::move(*webview), m_app.get(), static_cast<bool>(m_menubar),
                                           m_accels, *m_handler);
        if (!window) return std::unexpected(window.error());
        m_windows[id] = std::move(*window);
        return id;
    }

    void destroy_window(WindowId id) override {
        auto it = m_windows.find(id);
        if (it == m_windows.end()) return;
        std::unique_ptr<NativeWindow> record = std::move(it->second);
        m_windows.erase(it);
        record->destroy();
        record.reset();
        m_handler->on_window_notice({id, change::Destroyed{}});
    }

    std::optional<WindowId> focused_window() override {
        GtkWindow* active = active_window();
        for (auto& [id, w] : m_windows)
            if (w->window() == active) return id;
        return std::nullopt;
    }
    void present_window(WindowId id) override {
        if (NativeWindow* w = find(id)) w->present();
    }
    void request_close(WindowId id) override {
        if (find(id)) m_handler->on_window_notice({id, change::CloseRequested{}});
    }
    void minimize(WindowId id) override {
        if (NativeWindow* w = find(id)) w->minimize();
    }
    void toggle_maximize(WindowId id) override {
        if (NativeWindow* w = find(id)) w->toggle_maximize();
    }
    void toggle_fullscreen(WindowId id) override {
        if (NativeWindow* w = find(id)) w->toggle_fullscreen();
    }
    void hide_app() override {
        for (auto& [id, w] : m_windows) w->minimize();
    }

    void evaluate_script(const std::string& label, const std::string& script) override {
        if (Webview* v = webview(label)) v->evaluate(script);
    }
    void evaluate_input_script(const std::string& label, const std::string& script,
                               base::UniqueFunction<void(std::optional<bool>)> done) override {
        if (Webview* v = webview(label)) v->evaluate_input(script, std::move(done));
    }
    void go_back(const std::string& label) override {
        if (Webview* v = webview(label)) v->go_back();
    }
    void go_forward(const std::string& label) override {
        if (Webview* v = webview(label)) v->go_forward();
    }
    void edit_command(const std::string& label, EditCommand command) override {
        if (Webview* v = webview(label)) v->edit(command);
    }

private:
    void apply_menu() { gtk_application_set_menubar(m_app.get(), G_MENU_MODEL(m_menubar.get())); }

    // The fixed actions behind the standard menu items: each reports its
    // item's kind, and the shell decides what it does.
    void add_actions() {
        using Kind = StandardItemKind;
        for (Kind kind :
             {Kind::About, Kind::Hide, Kind::Quit, Kind::CloseWindow, Kind::Undo, Kind::Redo, Kind::Cut, Kind::Copy,
              Kind::Paste, Kind::SelectAll, Kind::ToggleFullScreen, Kind::Minimize, Kind::Zoom}) {
            std::string name = std::string(action_name(kind)).substr(4);  // drop "app."
            auto action = GPtr<GSimpleAction>::adopt(g_simple_action_new(name.c_str(), nullptr));
            m_app_signals.push_back(connect(action.get(), "activate", [this, kind](GSimpleAction*, GVariant*) {
                m_handler->on_menu_action(kind);
            }));
            g_action_map_add_action(G_ACTION_MAP(m_app.get()), G_ACTION(action.get()));
        }
    }

    void activated() {
        if (!m_launched) {
            m_launched = true;
            m_handler->on_launched();
            // The display and the bus have answered and the window is made:
            // the launch is over.
            base::finish_start();
            return;
        }
        // A quit signal that came before this relaunch outranks it, though the
        // loop may not have run the quit yet: quitting gives the name up before
        // the relaunch is answered, so that the launch starts on its own.
        if (g_quit_signalled) return quit();
        // Opened again while running (a second launch): reported; the shell
        // brings a window to the front.
        bool visible = false;
        for (auto& [id, w] : m_windows) visible = visible || w->visible();
        m_handler->on_reopen(visible);
    }

    void opened(GFile** files, gint n) {
        if (!m_launched) {
            m_launched = true;
            m_handler->on_launched();
            base::finish_start();
        }
        std::vector<std::string> urls;
        for (gint i = 0; i < n; ++i)
            if (GCharPtr uri{g_file_get_uri(files[i])}) urls.emplace_back(uri.get());
        m_handler->on_urls_opened(std::move(urls));
    }

    // SIGTERM, SIGINT and SIGHUP quit. The handler is ours rather than the
    // loop's signal sources, which report a signal only once the loop gets to
    // it: a relaunch answered before that must already know (see activated).
    void watch_quit_signals() {
        if (g_quit_pipe[0] < 0 && pipe2(g_quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            base::fatal("failed to watch for quit signals");
        GSource* source = g_unix_fd_source_new(g_quit_pipe[0], G_IO_IN);
        g_source_set_callback(source, G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer self) -> gboolean {
                                  char drained[16];
                                  while (read(fd, drained, sizeof drained) > 0) {}
                                  return guard_callback(gboolean{G_SOURCE_CONTINUE}, [&] {
                                      static_cast<GtkPlatform*>(self)->quit();
                                      return gboolean{G_SOURCE_CONTINUE};
                                  });
                              }),
                              this, nullptr);
        g_source_attach(source, nullptr);
        m_signal_sources.emplace_back(source);
        struct sigaction action = {};
        action.sa_handler = note_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    }

    // Asked once: after a failed attempt a second one crashes.
    bool init_toolkit() {
        if (!m_toolkit_ready) {
            m_toolkit_ready = gtk_init_check() != FALSE;
            if (*m_toolkit_ready) report_lost_x_server();
        }
        return *m_toolkit_ready;
    }

    // Before the toolkit or the engine says anything, once.
    void prepare_process(const std::string& app_id) {
        if (std::exchange(m_process_prepared, true)) return;
        // Nothing is printed while the program runs: toolkit logs are dropped,
        // and the engine's helper processes inherit a standard error that
        // leads nowhere. Fatal-stop reports keep the real one.
        g_log_set_writer_func(check_structured_log, nullptr, nullptr);
        g_log_set_default_handler(check_old_log, nullptr);
        silence_stderr();
        // Stop requests were held since the process began; the loop answers
        // them once it runs (before any window, it ends at once).
        watch_quit_signals();
        base::pass_on_stop_signals();
        // The X11 window class comes from the program name, read as the
        // display opens: naming it after the identifier lets desktops match
        // the window to its .desktop file. The engine's default store is
        // named after it too.
        g_set_prgname(app_id.c_str());
    }

    // Whether an instance owns the application's name on the session bus, as
    // registering would find; without a bus (or an answer) none is.
    bool already_running(const std::string& app_id) { return !name_owner(app_id).empty(); }

    // The website-data store's folders made, checked and taken for this
    // process before the engine opens them (true), or false when the
    // running instance on this bus holds them and takes the launch over.
    // Another instance holds them only for a moment (one on its way out) or
    // under another session bus (another login): then the launch is refused.
    // Once this process is the registered instance (may_hand_over false),
    // only the wait for one on its way out remains.
    base::Result<bool> claim_store(const WebsiteData& data, const std::string& app_id, bool may_hand_over) {
        auto store = store_for(data);
        if (!store) return std::unexpected(store.error());
        if (store->kind != WebsiteDataStore::Kind::Persistent) return true;
        if (auto r = prepare_store_folders(*store); !r) return std::unexpected(r.error());
        const gint64 deadline = g_get_monotonic_time() + kHandOverWait;
        for (;;) {
            auto locked = lock_store_folder(store->data_dir);
            if (!locked || *locked) return locked;
            if (may_hand_over && already_running(app_id)) return false;
            if (g_get_monotonic_time() >= deadline)
                return base::fail(base::ErrorKind::Os,
                                  "the website-data folder " + store->data_dir +
                                      " is in use by another instance of the app (in another session); "
                                      "one profile is used by one instance at a time");
            g_usleep(50 * 1000);
        }
    }

    // The session bus; the same connection the toolkit registers on. Null
    // without one (an unusable address); an error when the bus takes the
    // connection but does not answer in time.
    base::Result<GDBusConnection*> session_bus() {
        if (!std::exchange(m_bus_asked, true)) m_bus_answer = connect_bus();
        if (!m_bus_answer) return std::unexpected(m_bus_answer.error());
        return m_bus_answer->get();
    }

    static base::Result<GPtr<GDBusConnection>> connect_bus() {
        struct Wait {
            GDBusConnection* bus = nullptr;
            bool done = false;
            bool timed_out = false;
        };
        // Left to the pending call when the bus never answers: the process ends.
        auto* wait = new Wait;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        g_bus_get(
            G_BUS_TYPE_SESSION, nullptr,
            +[](GObject*, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                w->bus = g_bus_get_finish(result, nullptr);
                w->done = true;
            },
            wait);
        GSource* timeout = g_timeout_source_new(static_cast<guint>(kBusWait / 1000));
        g_source_set_callback(
            timeout,
            +[](gpointer data) -> gboolean {
                static_cast<Wait*>(data)->timed_out = true;
                return G_SOURCE_REMOVE;
            },
            wait, nullptr);
        g_source_attach(timeout, context);
        while (!wait->done && !wait->timed_out) g_main_context_iteration(context, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
        g_main_context_pop_thread_default(context);
        if (!wait->done)
            return base::fail(base::ErrorKind::Platform,
                              "the D-Bus session bus took the connection but did not answer within " +
                                  std::to_string(kBusWait / G_USEC_PER_SEC) + " s");
        g_main_context_unref(context);
        auto bus = GPtr<GDBusConnection>::adopt(wait->bus);
        delete wait;
        return bus;
    }

    // The unique name of the instance that owns `app_id`, or "" for none.
    std::string name_owner(const std::string& app_id) {
        GDBusConnection* bus = session_bus().value_or(nullptr);
        if (!bus || !g_dbus_is_name(app_id.c_str())) return {};
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", app_id.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        const char* owner = nullptr;
        if (reply) g_variant_get(reply.get(), "(&s)", &owner);
        return owner ? owner : "";
    }

    // Registers this process as the primary instance (true), or hands the
    // launch over to the running one (false). An instance that is quitting
    // gives its name up first (see give_up_name) but may take a moment to
    // end: the launch then waits for it, so that the user gets a window of
    // its own instead of a hand-over to an instance on its way out. Only an
    // instance that neither takes the launch over nor ends in time fails it.
    base::Result<bool> become_primary() {
        const gint64 deadline = g_get_monotonic_time() + kHandOverWait;
        for (;;) {
            if (std::string owner = name_owner(m_app_id); !owner.empty()) {
                if (hand_over(owner, deadline)) return false;
                if (g_get_monotonic_time() >= deadline || !wait_for_release(owner, deadline))
                    return base::fail(base::ErrorKind::Platform,
                                      "the running instance neither took the launch over nor ended in time");
                continue;
            }
            // Registered here rather than inside the run, which would only
            // print the reason of a failure.
            GErrorOut error;
            if (!g_application_register(G_APPLICATION(m_app.get()), nullptr, error.out())) {
                // Another launch took the name meanwhile: hand over to it.
                if (!name_owner(m_app_id).empty() && g_get_monotonic_time() < deadline) continue;
                return base::fail(base::ErrorKind::Platform,
                                  std::string("failed to register the application: ") + error.get()->message);
            }
            if (!g_application_get_is_remote(G_APPLICATION(m_app.get()))) return true;
            // Another launch took the name between the check and the registration.
            std::string owner = name_owner(m_app_id);
            if (!owner.empty() && hand_over(owner, deadline)) return false;
            return base::fail(base::ErrorKind::Platform,
                              "the running instance neither took the launch over nor ended in time");
        }
    }

    // Asks the instance `owner` to activate, as the toolkit's own remote
    // would, but waits for the answer, which the toolkit does not. It counts
    // only if that instance still owns the name afterwards: one that answered
    // while quitting had already given the name up.
    bool hand_over(const std::string& owner, gint64 deadline) {
        GVariantBuilder platform_data;
        g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
        // The launch's startup token, so that the window manager lets the
        // running instance's window take the focus.
        G_APPLICATION_GET_CLASS(m_app.get())->add_platform_data(G_APPLICATION(m_app.get()), &platform_data);
        GVariantPtr reply(g_dbus_connection_call_sync(
            session_bus().value_or(nullptr), owner.c_str(), object_path().c_str(), "org.freedesktop.Application",
            "Activate", g_variant_new("(@a{sv})", g_variant_builder_end(&platform_data)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, milliseconds_until(deadline), nullptr, nullptr));
        return reply && name_owner(m_app_id) == owner;
    }

    // Waits until `owner` no longer owns the name, or the deadline passes.
    // The program's only timer, and only at start-up: until the name is free
    // the launch has nothing else to do, and the deadline keeps an instance
    // that never ends from holding it forever. A context of its own keeps the
    // loop's sources (signals, idles) waiting for the loop.
    bool wait_for_release(const std::string& owner, gint64 deadline) {
        struct Wait {
            std::string owner;
            bool released = false;
            bool timed_out = false;
            bool watch_gone = false;
        } wait{owner};
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        guint watch = g_bus_watch_name_on_connection(
            session_bus().value_or(nullptr), m_app_id.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar* new_owner, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                if (w->owner != new_owner) w->released = true;
            },
            +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<Wait*>(data)->released = true; }, &wait,
            +[](gpointer data) { static_cast<Wait*>(data)->watch_gone = true; });
        GSource* timeout = g_timeout_source_new(milliseconds_until(deadline));
        g_source_set_callback(
            timeout,
            +[](gpointer data) -> gboolean {
                static_cast<Wait*>(data)->timed_out = true;
                return G_SOURCE_REMOVE;
            },
            &wait, nullptr);
        g_source_attach(timeout, context);
        while (!wait.released && !wait.timed_out) g_main_context_iteration(context, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
        // The watch lets go of its callbacks through the context.
        g_bus_unwatch_name(watch);
        while (!wait.watch_gone) g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return wait.released;
    }

    static gint milliseconds_until(gint64 deadline) {
        return static_cast<gint>(std::max<gint64>(0, deadline - g_get_monotonic_time()) / 1000);
    }

    // The object the toolkit exports for the application: its identifier as
    // a path, with '.' as '/' and '-' as '_'.
    std::string object_path() const {
        std::string path = "/" + m_app_id;
        std::ranges::replace(path, '.', '/');
        std::ranges::replace(path, '-', '_');
        return path;
    }

    // An instance that starts to quit lets go of the name at once, before it
    // could answer another launch: that launch then waits for the name (see
    // become_primary) instead of handing over to an instance on its way out.
    void give_up_name() {
        GApplication* app = G_APPLICATION(m_app.get());
        if (!g_application_get_is_registered(app) || g_application_get_is_remote(app)) return;
        GDBusConnection* bus = g_application_get_dbus_connection(app);
        if (!bus || std::exchange(m_name_given_up, true)) return;
        // Sent ahead of any later answer on the same connection; the reply is not needed.
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReleaseName", g_variant_new("(s)", m_app_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, nullptr, nullptr);
    }

    // GTK 4 forces a look for the whole application, not one window; the
    // desktop's preference is read from the portal (see ColorScheme).
    void set_theme(std::optional<config::Theme> theme) override {
        if (!theme) {
            m_color_scheme = ColorScheme::follow();
            return;
        }
        if (m_color_scheme) m_color_scheme->stop_following();
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *theme == config::Theme::Dark,
                     nullptr);
    }

    GtkWindow* active_window() const { return m_app ? gtk_application_get_active_window(m_app.get()) : nullptr; }

    NativeWindow* find(WindowId id) {
        auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : it->second.get();
    }

    Webview* webview(const std::string& label) {
        for (auto& [id, w] : m_windows)
            if (w->webview().label() == label) return &w->webview();
        return nullptr;
    }

    PlatformHandler* m_handler = nullptr;
    GPtr<GtkApplication> m_app;
    std::vector<SignalConnection> m_app_signals;  // the application's and its actions'
    bool m_started = false;
    GPtr<GMenu> m_menubar;
    std::optional<bool> m_toolkit_ready;
    MenuAccelerators m_accels;
    GWeak<GtkWindow> m_about_window;  // the toolkit owns the open About window
    std::string m_app_id;
    bool m_process_prepared = false;
    bool m_bus_asked = false;
    base::Result<GPtr<GDBusConnection>> m_bus_answer;  // the session bus, once asked
    bool m_name_given_up = false;
    std::unique_ptr<ColorScheme> m_color_scheme;
    bool m_launched = false;
    std::atomic<bool> m_idle_pending{false};
    std::mutex m_idle_mutex;
    ScopedSource m_idle;
    std::vector<ScopedSource> m_signal_sources;
    std::map<WindowId, std::unique_ptr<NativeWindow>> m_windows;
    WindowId m_next_id = 1;
};

}  // namespace

}  // namespace brintle::shell::gtk

namespace brintle::shell {

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace brintle::shell
