#include "shell/app.h"

#include <algorithm>
#include <cstdlib>

#include "base/fatal.h"
#include "base/url.h"
#include "config/window_label.h"
#include "bridge/names.h"
#include "shell/assets.h"
#include "shell/extra_buttons.h"

namespace brintle::shell {

// False means the loop is gone and the message will not run; exit relies on this to choose its
// fallback.
bool LoopProxy::post(LoopMessage message) {
    {
        std::lock_guard lock(m_mutex);
        if (m_gone) {
            // Kept rather than destroyed on the posting thread: a message may
            // own what only the main thread may release. It goes with the
            // proxy, whose last owner is the app, after its workers are joined.
            m_stranded.push_back(std::move(message));
            return false;
        }
        m_queue.push_back(std::move(message));
    }
    // Asked for after the lock is released, so a platform that reacts at once and reaches take
    // does not deadlock on m_mutex.
    m_platform.request_iteration_end();
    return true;
}

// Swaps the whole queue out under the lock, so handlers run without it and may post again; what
// they post waits for the next iteration.
std::deque<LoopMessage> LoopProxy::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_queue, {});
}

bool LoopProxy::waiting() {
    std::lock_guard lock(m_mutex);
    return !m_queue.empty();
}

// Messages still queued are dropped without running. Both run and the destructor call this; the
// second call finds nothing to clear, since post stops filling m_queue once m_gone is set.
void LoopProxy::close() {
    std::lock_guard lock(m_mutex);
    m_gone = true;
    m_queue.clear();
}

namespace {

// The platform's responder touches the engine, which lives on the main thread:
// answering anywhere else is a fatal stop, and one dropped elsewhere is handed
// back to the main thread to be released there.
class MainThreadResponder final : public SchemeResponder {
public:
    MainThreadResponder(std::unique_ptr<SchemeResponder> inner, std::thread::id main_thread,
                        std::weak_ptr<LoopProxy> proxy)
        : m_inner(std::move(inner)), m_main_thread(main_thread), m_proxy(std::move(proxy)) {}

    ~MainThreadResponder() override {
        // After an answer m_inner is null, so there is nothing to hand back.
        if (!m_inner || std::this_thread::get_id() == m_main_thread) return;
        auto proxy = m_proxy.lock();
        // With the app gone nothing may touch the request any more, not even
        // to release it: it is left as it is, to the end of the process.
        if (!proxy) {
            [[maybe_unused]] SchemeResponder* left = m_inner.release();
            return;
        }
        // Posted even once the loop has ended: the proxy then keeps it.
        proxy->post(message::Task{[inner = std::move(m_inner)](ShellApp&) mutable { inner.reset(); }});
    }

    void respond(SchemeResponse response) override {
        if (std::this_thread::get_id() != m_main_thread)
            base::fatal("a scheme request must be answered on the main thread");
        // Moving m_inner out first makes a second answer do nothing.
        if (auto inner = std::move(m_inner)) inner->respond(std::move(response));
    }

private:
    std::unique_ptr<SchemeResponder> m_inner;
    std::thread::id m_main_thread;
    std::weak_ptr<LoopProxy> m_proxy;
};

std::string_view scheme_of(std::string_view url) {
    size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

}  // namespace

ShellApp::ShellApp(Platform& platform, AppBuilder builder, AppContext context)
    : m_platform(platform),
      m_builder(std::move(builder)),
      m_context(std::move(context)),
      m_proxy(std::make_shared<LoopProxy>(platform)) {
    // Holds a call rather than a finished setup, so handlers registered after construction still
    // count when a window is made.
    m_webview_setup = [this](const config::WindowConfig& config) { return default_webview_setup(config); };
}

WebviewSetup ShellApp::default_webview_setup(const config::WindowConfig& config) const {
    WebviewSetup setup;
    setup.start_url = start_url(config.url);
    for (const auto& [scheme, handler] : m_scheme_handlers) setup.schemes.push_back(scheme);
    if (m_message_handler) setup.message_handler = m_message_handler_name;
    setup.input_world = bridge::names::kInputWorld;
    setup.website_data = choose_website_data(config, m_context.config.identity.identifier);
    return setup;
}

// A second handler for the same scheme replaces the first.
void ShellApp::set_scheme_handler(std::string scheme, SchemeHandler handler) {
    m_scheme_handlers.insert_or_assign(std::move(scheme), std::move(handler));
}

// Others may still share the proxy; once it is closed, their later posts fail before reaching
// m_platform.
ShellApp::~ShellApp() { m_proxy->close(); }

// Calls may nest, because a handler can drive the platform into reporting again, so depth is a
// count and not a flag. Once a fatal stop is held, later bodies are skipped.
template <typename F>
void ShellApp::guarded(F&& body) {
    if (m_fatal_held) return;
    ++m_handler_depth;
    try {
        body();
    } catch (const base::FatalStop&) {
        // The exception stops here instead of unwinding into the toolkit that called; run throws a
        // new one after the loop has returned.
        m_fatal_held = true;
        m_platform.stop_loop();
    }
    // Only the outermost call gets back to 0, so an iteration end missed two levels deep is asked
    // for again once, when the first handler is done.
    --m_handler_depth;
    // An iteration end that came while it could do nothing consumed the wake-up.
    if (m_handler_depth == 0 && std::exchange(m_iteration_missed, false) && !m_fatal_held)
        m_platform.request_iteration_end();
}

void ShellApp::evaluate_script(const std::string& label, const std::string& script) {
    if (std::this_thread::get_id() != m_main_thread) base::fatal("a script must be evaluated on the main thread");
    m_platform.evaluate_script(label, script);
}

void ShellApp::check_main_thread() const {
    if (std::this_thread::get_id() != m_main_thread) base::fatal("window notices must be queued on the main thread");
}

base::Result<void> ShellApp::assemble() {
    m_main_thread = std::this_thread::get_id();
    const auto& windows = m_context.config.app.windows;
    if (auto first = std::ranges::find(windows, true, &config::WindowConfig::create); first != windows.end())
        if (auto r = m_platform.prepare_website_data(choose_website_data(*first, m_context.config.identity.identifier));
            !r)
            return r;
    if (auto r = m_platform.init(*this, m_context.config.identity.identifier, m_context.package_info.name); !r)
        return r;
    if (m_builder.default_menu_enabled) {
        Menu menu = build_default_menu(m_context.package_info, m_context.config.bundle, m_platform.application_name(),
                                       m_main_thread);
        m_about = about_details(menu).value_or(AboutDetails{});
        if (auto r = m_platform.install_menu(menu); !r) return r;
    }
    return {};
}

base::Result<int> ShellApp::run() {
    m_main_thread = std::this_thread::get_id();
    auto looped = m_platform.run_loop();
    m_proxy->close();
    // Tested before the loop's own error and before the clean-up, so a fatal stop wins and no
    // LoopEnding follows it from here.
    if (m_fatal_held) throw base::FatalStop{};  // its report is already written
    if (!looped) return std::unexpected(looped.error());
    // Skipped when on_terminate has already sent LoopEnding and cleaned up.
    if (!m_loop_ending_delivered) {
        emit(event::LoopEnding{});
        cleanup();
    }
    return m_mode.ending() ? m_mode.status : 0;
}

// The page sink hears of a window change before the run callback does; either may be unset.
void ShellApp::emit(const ShellEvent& ev) {
    if (m_page_events)
        if (const auto* changed = std::get_if<event::WindowChanged>(&ev)) m_page_events(*changed);
    if (m_run_callback) m_run_callback(ev, m_mode);
}

// Relies on labels being unique, as the check before creation ensures: the listener is moved into
// the one match. If no window has the label, the listener is dropped.
void ShellApp::add_window_listener(const std::string& label, WindowListener listener) {
    for (auto& [id, record] : m_windows)
        if (record.label == label) record.listeners.push_back(std::move(listener));
}

// While the loop lives this only posts and returns. The request then passes through ask_exit,
// where the run callback can still prevent it.
void ShellApp::exit(int32_t status) {
    if (m_proxy->post(message::Exit{status})) return;
    // The loop is gone. The clean-up walks the window registry, which belongs
    // to the main thread; any other caller leaves it to the main thread, which
    // is ending the process already, and must not run exit handlers beside it.
    if (std::this_thread::get_id() != m_main_thread) std::_Exit(status);
    cleanup();
    std::exit(status);
}

// The pool is made on first use; threads that ask at the same moment wait for the same one.
WorkerPool& ShellApp::workers() {
    std::call_once(m_workers_once, [this] { m_workers = std::make_unique<WorkerPool>(); });
    return *m_workers;
}

std::optional<std::string> ShellApp::label_of(WindowId window) const {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return std::nullopt;
    return it->second.label;
}

std::optional<WindowId> ShellApp::window_of(const std::string& label) const {
    for (const auto& [id, record] : m_windows)
        if (record.label == label) return id;
    return std::nullopt;
}

void ShellApp::on_launched() {
    guarded([&] {
        m_platform.activate_app();
        // From here an iteration end is refused only for arriving inside a handler, and guarded
        // asks for that one again.
        m_launched = true;
        // Windows come before the Launched event, so its handler can already find them by label
        // and add listeners.
        create_configured_windows();
        m_context.assets->setup();
        emit(event::Launched{});
    });
    // Notices raised while the windows were created wait for the iteration end.
    if (!m_notices.empty()) m_platform.request_iteration_end();
}

void ShellApp::create_configured_windows() {
    for (const config::WindowConfig& cfg : m_context.config.app.windows) {
        if (!cfg.create) continue;
        base::Result<WindowId> created = [&]() -> base::Result<WindowId> {
            // Compares with the windows made so far: if two entries are both labelled "main", the
            // second one fails and becomes the fatal stop below.
            auto checked = config::check_new_window(
                cfg.label, [&](std::string_view label) { return window_of(std::string(label)).has_value(); });
            if (!checked) return std::unexpected(checked.error());
            return m_platform.create_window(cfg, m_webview_setup(cfg));
        }();
        if (!created) base::fatal(config::setup_failure_message(created.error()));
        // Registered only once the platform has returned an id. Notices raised during creation are
        // queued, so they find this record when they are delivered.
        m_windows[*created] = WindowRecord{cfg.label, {}};
        settle_theme(cfg.theme);
    }
}

// Only queues, so a notice raised within a platform call does not run listeners or erase registry
// entries in the middle of the handler that made the call.
void ShellApp::on_window_notice(WindowNotice notice) {
    check_main_thread();
    m_notices.push_back(std::move(notice));
    m_platform.request_iteration_end();
}

bool ShellApp::on_reopen(bool has_visible_windows) {
    // What was queued before the relaunch is settled first. When it ends the
    // loop (the last window closed, an exit asked for), the platform gives
    // the instance's name up before it answers, and the launch starts an
    // instance of its own instead of handing over to one on its way out.
    if (!m_notices.empty() || m_proxy->waiting()) on_iteration_end();
    if (m_mode.ending()) return has_visible_windows;
    guarded([&] {
        if (!m_mode.ending()) m_mode = {};
        emit(event::Reactivated{has_visible_windows});
        // The system's standard handling: the last active window comes to
        // the front. Nothing is created.
        if (!has_visible_windows) return;
        std::optional<WindowId> window = m_platform.focused_window();
        if (!window && !m_windows.empty()) window = m_windows.begin()->first;
        if (window) m_platform.present_window(*window);
    });
    return has_visible_windows;
}

void ShellApp::on_menu_action(StandardItemKind kind) {
    guarded([&] {
        if (!m_mode.ending()) m_mode = {};
        // Has an effect only when no window has settled the look yet; it is then settled with no
        // chosen theme before the action runs.
        if (kind == StandardItemKind::About) settle_theme(std::nullopt);
        perform_standard_action(kind, m_platform, m_about, [this](WindowId id) { return label_of(id); });
    });
}

// Without a theme only the first call reaches the platform; with one, each call does. Windows with
// themes A, none and B set A, then B, so the last explicit choice stands.
void ShellApp::settle_theme(const std::optional<config::Theme>& theme) {
    if (!theme && m_theme_settled) return;
    m_theme_settled = true;
    m_platform.set_theme(theme);
}

// Text that does not parse is left out and the rest is passed on in normalised form and in order.
// The event is sent even if the list ends up empty.
void ShellApp::on_urls_opened(std::vector<std::string> urls) {
    std::vector<std::string> parsed;
    for (const auto& text : urls)
        if (auto url = base::parse_url(text)) parsed.push_back(url->href());
    guarded([&] {
        if (!m_mode.ending()) m_mode = {};
        emit(event::UrlsOpened{std::move(parsed)});
    });
}

void ShellApp::on_terminate() {
    if (m_loop_ending_delivered || m_fatal_held) return;
    guarded([&] {
        // Set before the event goes out, so a second terminate report raised by a handler returns
        // at once.
        m_loop_ending_delivered = true;
        emit(event::LoopEnding{});
        cleanup();
        // Cleared last: the callback still receives LoopEnding, but nothing after it.
        m_run_callback = nullptr;
    });
}

void ShellApp::on_iteration_end() {
    if (m_fatal_held) return;
    // Delivery must not start before launch or inside another handler. The miss is remembered, and
    // guarded repeats the request.
    if (!m_launched || m_handler_depth > 0) {
        m_iteration_missed = true;
        return;
    }
    guarded([&] {
        for (LoopMessage& msg : m_proxy->take()) dispatch_message(std::move(msg));
        // Notices raised while these are delivered wait for the next iteration.
        std::deque<WindowNotice> notices = std::exchange(m_notices, {});
        for (WindowNotice& n : notices) dispatch_notice(std::move(n));
        emit(event::IterationDone{});
    });
    if (m_fatal_held) return;
    // An exit takes effect only here, after the whole batch and IterationDone, so messages queued
    // behind an Exit are still delivered.
    if (m_mode.ending())
        end_loop();
    else if (!m_notices.empty())
        m_platform.request_iteration_end();
}

void ShellApp::on_scheme_request(SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
    // Wrapped before guarded is entered, so the main-thread rule also covers a responder released
    // because the body was skipped or stopped.
    auto guarded_responder = std::make_unique<MainThreadResponder>(std::move(responder), m_main_thread, m_proxy);
    guarded([&] {
        if (!m_mode.ending()) m_mode = {};
        auto it = m_scheme_handlers.find(std::string(scheme_of(request.url)));
        if (it == m_scheme_handlers.end()) {
            // Only a setup factory that names a scheme without a handler gets here.
            std::string text = "no handler for this scheme";
            guarded_responder->respond({404, {{"Content-Type", "text/plain"}}, {text.begin(), text.end()}});
            return;
        }
        // The handler now owns the responder and may answer later, but on the main thread; a
        // worker has to post a Task to do so.
        it->second(std::move(request), std::move(guarded_responder));
    });
}

void ShellApp::on_script_message(const std::string& label, std::string body, std::string frame_url) {
    guarded([&] {
        if (!m_mode.ending()) m_mode = {};
        if (m_message_handler) m_message_handler(label, std::move(body), std::move(frame_url));
    });
}

void ShellApp::on_extra_button(const std::string& label, ExtraButtonEvent event) {
    guarded([&] {
        if (!m_mode.ending()) m_mode = {};
        base::UniqueFunction<void(std::optional<bool>)> done;
        // Only a release the page left uncancelled steps through history.
        if (event.release)
            done = [this, label, event](std::optional<bool> uncancelled) {
                guarded([&] {
                    std::optional<HistoryStep> step = history_step(event, uncancelled);
                    if (step == HistoryStep::Back) m_platform.go_back(label);
                    if (step == HistoryStep::Forward) m_platform.go_forward(label);
                });
            };
        m_platform.evaluate_input_script(label, extra_button_script(event), std::move(done));
    });
}

void ShellApp::end_loop() { m_platform.stop_loop(); }

// Takes the message by value, so whatever a Task owns is released on the main thread once it has
// run.
void ShellApp::dispatch_message(LoopMessage msg) {
    if (!m_mode.ending()) m_mode = {};
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, message::Exit>) {
                ask_exit(m.status);
            } else if constexpr (std::is_same_v<T, message::MenuChosen>) {
                emit(event::MenuChosen{m.id});
            } else {
                m.run(*this);
            }
        },
        msg);
}

void ShellApp::dispatch_notice(WindowNotice notice) {
    if (!m_mode.ending()) m_mode = {};
    auto it = m_windows.find(notice.window);
    // The window may have gone since the notice was queued, for example through a Destroyed
    // earlier in the same batch.
    if (it == m_windows.end()) return;
    if (std::holds_alternative<change::CloseRequested>(notice.change)) {
        close_sequence(it->first, it->second);
        return;
    }
    // Read before notice.change is moved into the event.
    const bool destroyed = std::holds_alternative<change::Destroyed>(notice.change);
    event::WindowChanged changed{it->second.label, std::move(notice.change), nullptr};
    // Sink and callback come before the window's own listeners here; close_sequence uses the
    // opposite order.
    emit(changed);
    for (auto& listener : it->second.listeners) listener(changed);
    // The record is erased only after delivery, so lookups by label or id still work while
    // Destroyed is being handled.
    if (!destroyed) return;
    // Last-window rule.
    m_windows.erase(it);
    // This exit can be prevented too, in which case the application goes on without windows.
    if (m_windows.empty()) ask_exit(std::nullopt);
}

// Any handler can keep the window open through keep_open. The answer is read once, right after the
// handlers return, so a later one changes nothing. The record stays until a Destroyed notice is
// dispatched.
void ShellApp::close_sequence(WindowId id, WindowRecord& record) {
    auto keep_open = std::make_shared<OneShot>();
    event::WindowChanged changed{record.label, change::CloseRequested{}, keep_open};
    for (auto& listener : record.listeners) listener(changed);
    emit(changed);
    keep_open->close();
    if (!keep_open->sent()) m_platform.destroy_window(id);
}

// The first granted exit wins: Exit 3 and Exit 5 in one batch send two ExitAsked events, and run
// returns 3 if neither is prevented. A request without a status ends with 0.
void ShellApp::ask_exit(std::optional<int32_t> status) {
    auto prevent = std::make_shared<OneShot>();
    emit(event::ExitAsked{status, prevent});
    prevent->close();
    if (!prevent->sent() && !m_mode.ending()) m_mode = {LoopMode::Kind::Ending, status.value_or(0)};
}

// Releases what the listeners captured but keeps the records, so label lookups still work
// afterwards.
void ShellApp::cleanup() {
    // Handles given out to pages would be released here: the application's,
    // then each window's. Pages are granted none, so only listeners remain.
    for (auto& [id, record] : m_windows) record.listeners.clear();
}

}  // namespace brintle::shell
