// The running application on the pure side: the window registry, dispatch,
// the close sequence, the last-window rule, posted messages and the loop mode.
// The toolkit reports into it through PlatformHandler; it drives the toolkit
// through Platform.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/builder.h"
#include "shell/context.h"
#include "shell/loop.h"
#include "shell/menu.h"
#include "shell/platform.h"
#include "shell/worker_pool.h"

namespace brintle::bridge {
class Bridge;
}

namespace brintle::shell {

class ShellApp;

// Messages any thread may post to the loop; delivered in posting order.
namespace message {
struct Exit {
    int32_t status = 0;
};
struct MenuChosen {
    std::string id;
};
// Run on the main thread; move-only, so it may own what it answers. (The
// argument is wrapped because the library cannot yet take a reference to a
// type declared later; any callable taking ShellApp& fits.)
struct Task {
    base::UniqueFunction<void(std::reference_wrapper<ShellApp>)> run;
};
}  // namespace message
using LoopMessage = std::variant<message::Exit, message::MenuChosen, message::Task>;

// The thread-safe handle that posts to the loop; posting fails once the loop
// is gone, and what was posted then is released with the proxy.
class LoopProxy {
public:
    explicit LoopProxy(Platform& platform) : m_platform(platform) {}
    bool post(LoopMessage message);
    std::deque<LoopMessage> take();
    bool waiting();
    void close();

private:
    Platform& m_platform;
    std::mutex m_mutex;
    std::deque<LoopMessage> m_queue;
    std::vector<LoopMessage> m_stranded;
    bool m_gone = false;
};

class ShellApp final : public PlatformHandler {
public:
    // Receives every ShellEvent with a copy of the loop mode; the program's does nothing.
    using RunCallback = std::function<void(const ShellEvent&, LoopMode)>;
    using WindowListener = std::function<void(const event::WindowChanged&)>;
    using WebviewSetupFactory = std::function<WebviewSetup(const config::WindowConfig&)>;

    ShellApp(Platform& platform, AppBuilder builder, AppContext context);
    ~ShellApp() override;

    // Assembly: the native layer on this (main) thread. An error is returned.
    base::Result<void> assemble();
    // Runs the loop and returns the exit status, or the error of a loop that
    // could not be started; a fatal stop held while a handler ran is raised
    // again here.
    base::Result<int> run();

    void set_run_callback(RunCallback callback) { m_run_callback = std::move(callback); }
    // Window events for the pages' listeners (the page bridge).
    void set_page_events(std::function<void(const event::WindowChanged&)> sink) { m_page_events = std::move(sink); }
    void set_webview_setup(WebviewSetupFactory factory) { m_webview_setup = std::move(factory); }
    // What every web view gets unless a factory says otherwise: its start
    // URL, the schemes that have handlers, the message handler if one is
    // set, the input world, the body limit and the website data.
    WebviewSetup default_webview_setup(const config::WindowConfig& config) const;
    // Requests to `scheme` from every web view that serves it; main thread.
    void set_scheme_handler(std::string scheme, SchemeHandler handler);
    // Strings posted to the script-message handler `name` of every web view.
    void set_message_handler(std::string name, MessageHandler handler) {
        m_message_handler_name = std::move(name);
        m_message_handler = std::move(handler);
    }
    void add_window_listener(const std::string& label, WindowListener listener);

    // Any thread. Exit with a status: when the loop is gone, end the process
    // here (cleaning up first on the main thread).
    void exit(int32_t status);
    std::shared_ptr<LoopProxy> proxy() const { return m_proxy; }
    WorkerPool& workers();

    LoopMode mode() const { return m_mode; }
    const AppContext& context() const { return m_context; }
    const AppBuilder& builder() const { return m_builder; }
    Platform& platform() { return m_platform; }
    // Runs a script in a web view: main thread only, like every engine call.
    void evaluate_script(const std::string& label, const std::string& script);
    std::optional<std::string> label_of(WindowId window) const;
    std::optional<WindowId> window_of(const std::string& label) const;
    size_t window_count() const { return m_windows.size(); }

    // PlatformHandler
    void on_launched() override;
    void on_window_notice(WindowNotice notice) override;
    void on_menu_action(StandardItemKind kind) override;
    bool on_reopen(bool has_visible_windows) override;
    void on_urls_opened(std::vector<std::string> urls) override;
    void on_terminate() override;
    void on_iteration_end() override;
    void on_scheme_request(SchemeRequest request, std::unique_ptr<SchemeResponder> responder) override;
    void on_script_message(const std::string& label, std::string body, std::string frame_url) override;
    void on_extra_button(const std::string& label, ExtraButtonEvent event) override;

private:
    struct WindowRecord {
        std::string label;
        std::vector<WindowListener> listeners;
    };

    // Runs a handler; a fatal stop inside it is held and the loop stopped.
    template <typename F>
    void guarded(F&& body);
    void emit(const ShellEvent& event);
    void create_configured_windows();
    void dispatch_message(LoopMessage message);
    void dispatch_notice(WindowNotice notice);
    void close_sequence(WindowId id, WindowRecord& record);
    void settle_theme(const std::optional<config::Theme>& theme);
    void ask_exit(std::optional<int32_t> status);
    void end_loop();
    void cleanup();
    void check_main_thread() const;

    Platform& m_platform;
    AppBuilder m_builder;
    AppContext m_context;
    RunCallback m_run_callback;
    std::function<void(const event::WindowChanged&)> m_page_events;
    WebviewSetupFactory m_webview_setup;
    std::map<std::string, SchemeHandler> m_scheme_handlers;
    std::string m_message_handler_name;
    MessageHandler m_message_handler;
    std::shared_ptr<LoopProxy> m_proxy;
    std::unique_ptr<WorkerPool> m_workers;
    std::once_flag m_workers_once;
    std::map<WindowId, WindowRecord> m_windows;
    std::deque<WindowNotice> m_notices;
    AboutDetails m_about;  // what the installed menu's About item shows
    // The look is the application's, not a window's: the desktop's until a
    // window chooses one.
    bool m_theme_settled = false;
    LoopMode m_mode;
    std::thread::id m_main_thread;
    bool m_launched = false;
    int m_handler_depth = 0;
    bool m_iteration_missed = false;  // asked again once launched and outside handlers
    bool m_fatal_held = false;
    bool m_loop_ending_delivered = false;
};

}  // namespace brintle::shell
