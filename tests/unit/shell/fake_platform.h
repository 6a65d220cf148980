// A stand-in for the native toolkit in unit tests: it records what the shell
// asks of it and, in run_loop(), plays a script of system reports into the
// handler, ending an iteration after each one the way the toolkit's idle source does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/platform.h"

namespace brintle::shell {

class FakePlatform final : public Platform {
public:
    // One system report (or anything else the loop would run between iterations).
    using Step = std::function<void(FakePlatform&)>;

    // What run_loop() plays, in order; the loop returns when the script ends or
    // stop_loop() was called.
    std::vector<Step> script;
    // Fails the next create_window() with this error.
    std::optional<base::Error> create_failure;
    // run_loop() fails with this error without starting the loop.
    std::optional<base::Error> run_failure;

    // The main thread's timeline: down-calls as "create_window main",
    // "destroy_window main", "stop_loop", ... and whatever tests note().
    std::vector<std::string> log;
    std::vector<config::WindowConfig> created;
    std::vector<WebviewSetup> setups;
    // evaluate_input_script() calls, with their answer to give.
    struct InputScript {
        std::string label;
        std::string script;
        base::UniqueFunction<void(std::optional<bool>)> done;
    };
    std::vector<InputScript> input_scripts;
    // prepare_website_data() calls, and whether init() came first.
    std::vector<WebsiteData> prepared;
    bool prepared_after_init = false;
    int stop_calls = 0;
    // What focused_window() answers.
    std::optional<WindowId> focused;

    void note(std::string entry) { log.push_back(std::move(entry)); }

    PlatformHandler& handler() {
        if (m_handler == nullptr) {
            ADD_FAILURE() << "FakePlatform: init() was not called";
            std::abort();
        }
        return *m_handler;
    }

    // The identifier create_window() gave the window with this label.
    WindowId id_of(const std::string& label) const {
        for (const auto& [id, l] : m_labels)
            if (l == label) return id;
        ADD_FAILURE() << "no window was created with label " << label;
        return 0;
    }
    bool is_open(WindowId id) const { return m_open.contains(id); }
    bool stopped() const { return m_stopped; }
    size_t iteration_requests() const { return m_requests.load(); }

    // Ends the iteration if an end was requested: what the idle source does,
    // here callable from inside a handler as a nested loop would.
    void end_iteration_if_requested() {
        for (int rounds = 0; !m_stopped && take_request(); ++rounds) {
            if (rounds == kMaxRounds) {
                ADD_FAILURE() << "the loop keeps asking for iteration ends";
                return;
            }
            handler().on_iteration_end();
        }
    }

    // Blocks until some thread requests an iteration end (a posted message).
    void await_wakeup() {
        std::unique_lock lock(m_mutex);
        if (!m_wakeup.wait_for(lock, std::chrono::seconds(10), [this] { return m_pending; }))
            ADD_FAILURE() << "no iteration end was requested";
    }

    // Platform
    base::Result<void> prepare_website_data(const WebsiteData& data) override {
        prepared.push_back(data);
        prepared_after_init = prepared_after_init || m_handler != nullptr;
        return {};
    }

    base::Result<void> init(PlatformHandler& handler, const std::string& app_id, const std::string&) override {
        m_handler = &handler;
        note("init " + app_id);
        return {};
    }

    base::Result<void> run_loop() override {
        note("run_loop");
        if (run_failure) return std::unexpected(*run_failure);
        m_stopped = false;
        for (Step& step : script) {
            if (m_stopped) break;
            step(*this);
            end_iteration_if_requested();
        }
        return {};
    }

    void stop_loop() override {
        note("stop_loop");
        ++stop_calls;
        m_stopped = true;
    }

    void request_iteration_end() override {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
        }
        ++m_requests;
        m_wakeup.notify_all();
    }

    base::Result<void> install_menu(const Menu&) override {
        note("install_menu");
        return {};
    }
    void show_about(const AboutDetails&) override { note("show_about"); }
    void activate_app() override { note("activate_app"); }
    void quit() override { note("quit"); }
    void set_theme(std::optional<config::Theme> theme) override {
        note("set_theme " + (theme ? std::string(config::theme_name(*theme)) : std::string("desktop")));
    }

    base::Result<WindowId> create_window(const config::WindowConfig& config, WebviewSetup setup) override {
        note("create_window " + config.label);
        if (create_failure) return std::unexpected(*std::exchange(create_failure, std::nullopt));
        WindowId id = m_next_id++;
        m_labels[id] = config.label;
        m_open[id] = config.label;
        created.push_back(config);
        setups.push_back(std::move(setup));
        return id;
    }

    // Like the toolkit, a closing window reports itself destroyed at once.
    void destroy_window(WindowId window) override {
        note("destroy_window " + label(window));
        if (m_open.erase(window) == 1) handler().on_window_notice({window, change::Destroyed{}});
    }

    std::optional<WindowId> focused_window() override { return focused; }
    void present_window(WindowId window) override { note("present_window " + label(window)); }
    // The close command of the menu reaches the loop as the close button does.
    void request_close(WindowId window) override {
        note("request_close " + label(window));
        if (is_open(window)) handler().on_window_notice({window, change::CloseRequested{}});
    }
    void minimize(WindowId window) override { note("minimize " + label(window)); }
    void toggle_maximize(WindowId window) override { note("toggle_maximize " + label(window)); }
    void toggle_fullscreen(WindowId window) override { note("toggle_fullscreen " + label(window)); }
    void hide_app() override { note("hide_app"); }

    void evaluate_script(const std::string& label, const std::string&) override { note("evaluate_script " + label); }
    void evaluate_input_script(const std::string& label, const std::string& text,
                               base::UniqueFunction<void(std::optional<bool>)> done) override {
        note("evaluate_input_script " + label);
        input_scripts.push_back({label, text, std::move(done)});
    }
    void go_back(const std::string& label) override { note("go_back " + label); }
    void go_forward(const std::string& label) override { note("go_forward " + label); }
    void edit_command(const std::string& label, EditCommand command) override {
        static constexpr const char* kNames[] = {"undo", "redo", "cut", "copy", "paste", "select_all"};
        note("edit_command " + label + " " + kNames[static_cast<int>(command)]);
    }

private:
    static constexpr int kMaxRounds = 100;

    bool take_request() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_pending, false);
    }
    std::string label(WindowId window) const {
        auto it = m_labels.find(window);
        return it == m_labels.end() ? "#" + std::to_string(window) : it->second;
    }

    PlatformHandler* m_handler = nullptr;
    bool m_stopped = false;
    WindowId m_next_id = 1;
    std::map<WindowId, std::string> m_labels;  // every window ever created
    std::map<WindowId, std::string> m_open;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    bool m_pending = false;
    std::atomic<size_t> m_requests = 0;
};

// What became of one scheme request's responder.
struct Answers {
    std::vector<SchemeResponse> responses;
    std::thread::id answered_on;
    bool released = false;
    std::thread::id released_on;
};

// The toolkit's responder: it records the answer and where it was released.
class FakeResponder final : public SchemeResponder {
public:
    explicit FakeResponder(std::shared_ptr<Answers> answers) : m_answers(std::move(answers)) {}
    ~FakeResponder() override {
        m_answers->released = true;
        m_answers->released_on = std::this_thread::get_id();
    }
    void respond(SchemeResponse response) override {
        m_answers->responses.push_back(std::move(response));
        m_answers->answered_on = std::this_thread::get_id();
    }

private:
    std::shared_ptr<Answers> m_answers;
};

// Ready-made script steps: the reports the toolkit sends up.
namespace script {

inline FakePlatform::Step scheme_request(std::string url, std::shared_ptr<Answers> answers,
                                         std::string label = "main") {
    return [=](FakePlatform& p) {
        SchemeRequest request;
        request.method = "POST";
        request.url = url;
        request.webview_label = label;
        p.handler().on_scheme_request(std::move(request), std::make_unique<FakeResponder>(answers));
    };
}
inline FakePlatform::Step script_message(std::string label, std::string body, std::string frame_url) {
    return [=](FakePlatform& p) { p.handler().on_script_message(label, body, frame_url); };
}

inline FakePlatform::Step launch() {
    return [](FakePlatform& p) { p.handler().on_launched(); };
}
// The step keeps the change as given and makes the notice when it runs: a
// window-change variant copied in here trips GCC 12's uninitialised-use
// analysis under AddressSanitizer at -O1/-O2 (a false positive).
template <class Change>
FakePlatform::Step notice(WindowId window, Change change) {
    return [=](FakePlatform& p) { p.handler().on_window_notice({window, change}); };
}
template <class Change>
FakePlatform::Step notice(std::string label, Change change) {
    return [=](FakePlatform& p) { p.handler().on_window_notice({p.id_of(label), change}); };
}
inline FakePlatform::Step close_button(std::string label) { return notice(std::move(label), change::CloseRequested{}); }
// The quit path: the toolkit reports termination, then its loop returns.
inline FakePlatform::Step terminate() {
    return [](FakePlatform& p) {
        p.handler().on_terminate();
        p.stop_loop();
    };
}
// An iteration end whether or not one was requested.
inline FakePlatform::Step iteration_end() {
    return [](FakePlatform& p) { p.handler().on_iteration_end(); };
}
inline FakePlatform::Step await_wakeup() {
    return [](FakePlatform& p) { p.await_wakeup(); };
}
inline FakePlatform::Step run(std::function<void()> body) {
    return [body = std::move(body)](FakePlatform&) { body(); };
}

}  // namespace script

}  // namespace brintle::shell
