// The run loop's state machine against a scripted platform: launch, dispatch,
// the close sequence, the last-window rule, exit requests and the quit path.
#include "base/overload.h"
#include "shell/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <semaphore>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "config/window_label.h"
#include "src/context_builder.h"
#include "tests/unit/test_app_url.h"
#include "tests/unit/shell/fake_platform.h"

namespace brintle::shell {
namespace {

constexpr std::string_view kInvokeKey = "0123456789abcdeABCDE";

std::string describe(const ShellEvent& event) {
    return std::visit(base::Overload{
                          [](const event::Launched&) -> std::string { return "Launched"; },
                          [](const event::WindowChanged& e) -> std::string {
                              return "WindowChanged " + e.label + " " + event_suffix(e.change);
                          },
                          [](const event::MenuChosen& e) -> std::string { return "MenuChosen " + e.id; },
                          [](const event::ExitAsked& e) -> std::string {
                              return e.status ? "ExitAsked " + std::to_string(*e.status) : "ExitAsked";
                          },
                          [](const event::LoopEnding&) -> std::string { return "LoopEnding"; },
                          [](const event::IterationDone&) -> std::string { return "IterationDone"; },
                          [](const event::UrlsOpened& e) -> std::string {
                              std::string text = "UrlsOpened";
                              for (const auto& url : e.urls) text += " " + url;
                              return text;
                          },
                          [](const event::Reactivated& e) -> std::string {
                              return std::string("Reactivated ") + (e.has_visible_windows ? "visible" : "none");
                          },
                      },
                      event);
}

constexpr LoopMode kIdle{};
constexpr LoopMode ending(int32_t status) { return {LoopMode::Kind::Ending, status}; }

AppContext context_with_windows(const std::vector<std::pair<std::string, bool>>& windows) {
    AppContext context = build_context({}, test::kTestAppUrl);
    const config::WindowConfig main = context.config.app.windows.at(0);
    context.config.app.windows.clear();
    for (const auto& [label, create] : windows) {
        config::WindowConfig window = main;
        window.label = label;
        window.create = create;
        context.config.app.windows.push_back(window);
    }
    return context;
}

class ShellLoop : public ::testing::Test {
protected:
    using Reaction = std::function<void(const ShellEvent&, LoopMode)>;
    using Listener = std::function<void(const event::WindowChanged&)>;

    void start(AppContext context = build_context({}, test::kTestAppUrl)) {
        AppBuilder builder{.invoke_key = bridge::InvokeKey::from_text(std::string(kInvokeKey))};
        app = std::make_unique<ShellApp>(fake, std::move(builder), std::move(context));
        app->set_run_callback([this](const ShellEvent& event, LoopMode mode) {
            seen.push_back(describe(event));
            modes.push_back(mode);
            fake.note(seen.back());
            if (std::holds_alternative<event::Launched>(event))
                for (auto& [label, listener] : m_listeners)
                    app->add_window_listener(label, [this, label, listener](const event::WindowChanged& changed) {
                        fake.note("listener " + label + " " + event_suffix(changed.change));
                        if (listener) listener(changed);
                    });
            if (on_event) on_event(event, mode);
        });
        ASSERT_TRUE(app->assemble());
    }

    // Registered on the window once it exists (when Launched is delivered).
    void listen(std::string label, Listener listener = nullptr) {
        m_listeners.emplace_back(std::move(label), std::move(listener));
    }

    LoopMode mode_seen_at(std::string_view event) const {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == event) return modes[i];
        ADD_FAILURE() << event << " was not delivered";
        return {};
    }

    bool logged(std::string_view entry) const { return std::ranges::find(fake.log, entry) != fake.log.end(); }

    // Declared first so that it outlives the app and its workers.
    FakePlatform fake;
    std::unique_ptr<ShellApp> app;
    Reaction on_event;
    std::vector<std::string> seen;
    std::vector<LoopMode> modes;

private:
    std::vector<std::pair<std::string, Listener>> m_listeners;
};

using Events = std::vector<std::string>;

struct LaunchCase {
    std::string name;
    std::vector<std::pair<std::string, bool>> windows;  // label, create
    std::vector<std::string> created;
};

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class ShellLoopLaunch : public ShellLoop, public ::testing::WithParamInterface<LaunchCase> {};

INSTANTIATE_TEST_SUITE_P(Windows, ShellLoopLaunch,
                         ::testing::Values(LaunchCase{"OneWindow", {{"main", true}}, {"main"}},
                                           LaunchCase{"CreateOffIsSkipped",
                                                      {{"main", true}, {"side", false}, {"third", true}},
                                                      {"main", "third"}},
                                           LaunchCase{"FirstCreateOff", {{"side", false}, {"main", true}}, {"main"}},
                                           LaunchCase{"NoneCreated", {{"main", false}}, {}}),
                         case_name<LaunchCase>);

TEST_P(ShellLoopLaunch, CreatesTheConfiguredWindowsBeforeLaunchedIsDelivered) {
    const LaunchCase& c = GetParam();
    start(context_with_windows(c.windows));
    fake.script = {script::launch()};
    EXPECT_EQ(app->run(), 0);

    std::vector<std::string> expected = {"init com.brintle.desktop", "install_menu", "run_loop", "activate_app"};
    for (const auto& label : c.created) {
        expected.push_back("create_window " + label);
        // The desktop's look until a window chooses one, settled once.
        if (label == c.created.front()) expected.push_back("set_theme desktop");
    }
    expected.push_back("Launched");
    expected.push_back("LoopEnding");
    EXPECT_EQ(fake.log, expected);
    // The first window's website data may start before the toolkit.
    const WebsiteData app_store{WebsiteData::Store::Default, "com.brintle.desktop", {}};
    EXPECT_EQ(fake.prepared, c.created.empty() ? std::vector<WebsiteData>{} : std::vector{app_store});
    EXPECT_FALSE(fake.prepared_after_init);
    ASSERT_EQ(fake.created.size(), c.created.size());
    for (size_t i = 0; i < c.created.size(); ++i) {
        EXPECT_EQ(fake.created[i].label, c.created[i]);
        EXPECT_EQ(app->window_of(c.created[i]), fake.id_of(c.created[i]));
        EXPECT_EQ(fake.setups[i].website_data, app_store);
        EXPECT_TRUE(fake.setups[i].schemes.empty()) << "no scheme has a handler";
        EXPECT_EQ(fake.setups[i].message_handler, "");
        EXPECT_EQ(fake.setups[i].start_url, test::kTestAppUrl);
        EXPECT_FALSE(fake.setups[i].input_world.empty());
        EXPECT_EQ(fake.setups[i].max_request_body, base::kMaxRequestBody);
    }
    EXPECT_EQ(app->window_of("side"), std::nullopt);
    EXPECT_EQ(app->window_count(), c.created.size());
}

// The store is the shell's choice, per window: a backend only maps it. A
// skipped window's store is neither prepared nor made.
TEST_F(ShellLoop, EachWindowGetsTheStoreItsConfigurationChooses) {
    AppContext context = context_with_windows({{"private", true}, {"skipped", false}, {"named", true}});
    const std::array<std::uint8_t, 16> id{0xab, 0x01};
    context.config.app.windows[0].incognito = true;
    context.config.app.windows[0].data_store_identifier = id;  // incognito wins
    context.config.app.windows[1].data_store_identifier = std::array<std::uint8_t, 16>{0xff};
    context.config.app.windows[2].data_store_identifier = id;
    start(std::move(context));
    fake.script = {script::launch()};
    EXPECT_EQ(app->run(), 0);

    using enum WebsiteData::Store;
    const WebsiteData nothing_kept{NonPersistent, "com.brintle.desktop", {}};
    EXPECT_EQ(fake.prepared, std::vector{nothing_kept});
    ASSERT_EQ(fake.setups.size(), 2u);
    EXPECT_EQ(fake.setups[0].website_data, nothing_kept);
    EXPECT_EQ(fake.setups[1].website_data, (WebsiteData{Identified, "com.brintle.desktop", id}));
}

struct LaunchFailure {
    std::string name;
    std::function<void(AppContext&, FakePlatform&)> arrange;
    std::string message;
};

void PrintTo(const LaunchFailure& c, std::ostream* os) { *os << c.name; }

class ShellLoopLaunchFailure : public ShellLoop, public ::testing::WithParamInterface<LaunchFailure> {};

INSTANTIATE_TEST_SUITE_P(
    Causes, ShellLoopLaunchFailure,
    ::testing::Values(
        LaunchFailure{"InvalidLabel",
                      [](AppContext& c, FakePlatform&) { c.config.app.windows[0].label = "main window"; },
                      "Failed to setup app: runtime error: Window labels must only include alphanumeric characters, "
                      "`-`, `/`, `:` and `_`."},
        LaunchFailure{"DuplicateLabel",
                      [](AppContext& c, FakePlatform&) { c.config.app.windows.push_back(c.config.app.windows[0]); },
                      "Failed to setup app: a window with label `main` already exists"},
        LaunchFailure{"PlatformRefuses",
                      [](AppContext&, FakePlatform& p) { p.create_failure = config::window_creation_error(); },
                      "Failed to setup app: runtime error: failed to create window"}),
    case_name<LaunchFailure>);

TEST_P(ShellLoopLaunchFailure, IsHeldUntilTheLoopReturnsAndSkipsLoopEnding) {
    const LaunchFailure& c = GetParam();
    AppContext context = build_context({}, test::kTestAppUrl);
    c.arrange(context, fake);
    start(std::move(context));
    bool later_step_ran = false;
    fake.script = {script::launch(), script::run([&] { later_step_ran = true; })};

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(app->run(), base::FatalStop);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("\n" + c.message + "\n"), std::string::npos) << err;
    EXPECT_EQ(seen, Events{}) << "neither Launched nor LoopEnding is delivered";
    EXPECT_EQ(fake.stop_calls, 1);
    EXPECT_FALSE(later_step_ran);
    EXPECT_FALSE(app->proxy()->post(message::Exit{1}));
}

TEST_F(ShellLoop, CloseButtonOnTheOnlyWindowEndsTheLoopWithStatusZero) {
    start();
    listen("main");
    fake.script = {script::launch(), script::close_button("main")};
    EXPECT_EQ(app->run(), 0);

    EXPECT_EQ(fake.log, (Events{
                            "init com.brintle.desktop",
                            "install_menu",
                            "run_loop",
                            "activate_app",
                            "create_window main",
                            "set_theme desktop",
                            "Launched",
                            "listener main close-requested",
                            "WindowChanged main close-requested",
                            "destroy_window main",
                            "IterationDone",
                            // The destroyed notice raised by the close waits for the next iteration.
                            "WindowChanged main destroyed",
                            "listener main destroyed",
                            "ExitAsked",
                            "IterationDone",
                            "stop_loop",
                            "LoopEnding",
                        }));
    EXPECT_EQ(app->window_count(), 0u);
    EXPECT_EQ(mode_seen_at("ExitAsked"), kIdle);
    EXPECT_EQ(mode_seen_at("LoopEnding"), ending(0));
    EXPECT_EQ(app->mode(), ending(0));
}

TEST_F(ShellLoop, OnlyTheLastWindowAsksToExit) {
    start(context_with_windows({{"main", true}, {"second", true}}));
    fake.script = {script::launch(), script::close_button("second"), script::run([&] { fake.note("one left"); }),
                   script::close_button("main")};
    EXPECT_EQ(app->run(), 0);

    EXPECT_EQ(seen,
              (Events{"Launched", "WindowChanged second close-requested", "IterationDone",
                      "WindowChanged second destroyed", "IterationDone", "WindowChanged main close-requested",
                      "IterationDone", "WindowChanged main destroyed", "ExitAsked", "IterationDone", "LoopEnding"}));
    EXPECT_TRUE(logged("one left"));
}

struct Answer {
    std::string name;
    enum class By { Nobody, Listener, RunCallback, AfterTheHandlers } by;
};

void PrintTo(const Answer& c, std::ostream* os) { *os << c.name; }

class ShellLoopKeepOpen : public ShellLoop, public ::testing::WithParamInterface<Answer> {};
class ShellLoopPrevent : public ShellLoop, public ::testing::WithParamInterface<Answer> {};

INSTANTIATE_TEST_SUITE_P(By, ShellLoopKeepOpen,
                         ::testing::Values(Answer{"Nobody", Answer::By::Nobody},
                                           Answer{"Listener", Answer::By::Listener},
                                           Answer{"RunCallback", Answer::By::RunCallback},
                                           Answer{"AfterTheHandlersReturned", Answer::By::AfterTheHandlers}),
                         case_name<Answer>);
// Window listeners do not see ExitAsked.
INSTANTIATE_TEST_SUITE_P(By, ShellLoopPrevent,
                         ::testing::Values(Answer{"Nobody", Answer::By::Nobody},
                                           Answer{"RunCallback", Answer::By::RunCallback},
                                           Answer{"AfterTheHandlersReturned", Answer::By::AfterTheHandlers}),
                         case_name<Answer>);

TEST_P(ShellLoopKeepOpen, HoldsTheWindowOnlyWhenSentInsideAHandler) {
    const Answer& answer = GetParam();
    std::shared_ptr<OneShot> stashed;
    start();
    listen("main", [&](const event::WindowChanged& changed) {
        if (changed.keep_open && answer.by == Answer::By::Listener) {
            EXPECT_TRUE(changed.keep_open->send());
        }
    });
    on_event = [&](const ShellEvent& event, LoopMode) {
        auto* changed = std::get_if<event::WindowChanged>(&event);
        if (!changed || !changed->keep_open) return;
        if (answer.by == Answer::By::RunCallback) {
            EXPECT_TRUE(changed->keep_open->send());
        }
        stashed = changed->keep_open;
    };
    const bool stays_open = answer.by == Answer::By::Listener || answer.by == Answer::By::RunCallback;
    fake.script = {script::launch(), script::close_button("main")};
    EXPECT_EQ(app->run(), 0);

    ASSERT_TRUE(stashed);
    if (answer.by == Answer::By::AfterTheHandlers) {
        EXPECT_FALSE(stashed->send());
    }
    EXPECT_EQ(logged("destroy_window main"), !stays_open);
    EXPECT_EQ(fake.is_open(fake.id_of("main")), stays_open);
    EXPECT_EQ(app->window_count(), stays_open ? 1u : 0u);
    EXPECT_EQ(std::ranges::count(seen, "ExitAsked"), stays_open ? 0 : 1);
    EXPECT_EQ(seen.back(), "LoopEnding");
}

TEST_P(ShellLoopPrevent, KeepsTheLoopRunningOnlyWhenSentInsideAHandler) {
    const Answer& answer = GetParam();
    std::shared_ptr<OneShot> stashed;
    start();
    on_event = [&](const ShellEvent& event, LoopMode) {
        auto* asked = std::get_if<event::ExitAsked>(&event);
        if (!asked) return;
        if (answer.by == Answer::By::RunCallback) {
            EXPECT_TRUE(asked->prevent->send());
        }
        stashed = asked->prevent;
    };
    const bool prevented = answer.by == Answer::By::RunCallback;
    bool still_running = false;
    fake.script = {script::launch(), script::close_button("main"), script::run([&] { still_running = true; })};
    EXPECT_EQ(app->run(), 0);

    ASSERT_TRUE(stashed);
    if (answer.by == Answer::By::AfterTheHandlers) {
        EXPECT_FALSE(stashed->send());
    }
    EXPECT_EQ(app->window_count(), 0u);
    EXPECT_EQ(still_running, prevented);
    EXPECT_EQ(fake.stop_calls, prevented ? 0 : 1);
    EXPECT_EQ(app->mode(), prevented ? kIdle : ending(0));
    EXPECT_EQ(seen.back(), "LoopEnding");
}

TEST_F(ShellLoop, ExitRequestFromAnotherThreadEndsWithItsStatus) {
    start();
    fake.script = {script::launch(), script::run([&] { std::thread([&] { app->exit(3); }).join(); }),
                   script::run([&] { fake.note("after the exit"); })};
    EXPECT_EQ(app->run(), 3);

    EXPECT_EQ(seen, (Events{"Launched", "ExitAsked 3", "IterationDone", "LoopEnding"}));
    EXPECT_FALSE(logged("after the exit"));
    EXPECT_FALSE(logged("destroy_window main"));
    EXPECT_EQ(mode_seen_at("LoopEnding"), ending(3));
}

TEST_F(ShellLoop, EndingIsFinal) {
    start();
    // Neither another status nor a prevent answered once the loop is ending changes it.
    on_event = [&](const ShellEvent& event, LoopMode) {
        if (auto* asked = std::get_if<event::ExitAsked>(&event); asked && asked->status == 5) {
            EXPECT_TRUE(asked->prevent->send());
        }
    };
    fake.script = {script::launch(), script::run([&] {
                       app->exit(3);
                       app->exit(4);
                       app->exit(5);
                   }),
                   script::close_button("main")};
    EXPECT_EQ(app->run(), 3);

    EXPECT_EQ(seen, (Events{"Launched", "ExitAsked 3", "ExitAsked 4", "ExitAsked 5", "IterationDone", "LoopEnding"}));
    EXPECT_EQ(mode_seen_at("ExitAsked 4"), ending(3));
    EXPECT_EQ(mode_seen_at("ExitAsked 5"), ending(3));
    EXPECT_EQ(app->mode(), ending(3));
}

TEST_F(ShellLoop, PreventedExitLeavesALaterExitRequestItsOwnStatus) {
    start();
    on_event = [&](const ShellEvent& event, LoopMode) {
        if (auto* asked = std::get_if<event::ExitAsked>(&event); asked && asked->status == 5) {
            EXPECT_TRUE(asked->prevent->send());
        }
    };
    fake.script = {script::launch(), script::run([&] { app->exit(5); }), script::run([&] { app->exit(6); })};
    EXPECT_EQ(app->run(), 6);
    EXPECT_EQ(seen, (Events{"Launched", "ExitAsked 5", "IterationDone", "ExitAsked 6", "IterationDone", "LoopEnding"}));
}

TEST_F(ShellLoop, MessagesThenNoticesAndNoticesRaisedDuringDeliveryWait) {
    start();
    // Focus makes the window ask to close, as a page script could.
    listen("main", [&](const event::WindowChanged& changed) {
        if (std::holds_alternative<change::Focused>(changed.change)) fake.request_close(fake.id_of("main"));
    });
    fake.script = {script::launch(), script::run([&] {
                       fake.handler().on_window_notice({fake.id_of("main"), change::Focused{true}});
                       app->proxy()->post(message::MenuChosen{"first"});
                       app->proxy()->post(message::MenuChosen{"second"});
                   })};
    EXPECT_EQ(app->run(), 0);

    EXPECT_EQ(seen, (Events{"Launched", "MenuChosen first", "MenuChosen second", "WindowChanged main focus",
                            "IterationDone", "WindowChanged main close-requested", "IterationDone",
                            "WindowChanged main destroyed", "ExitAsked", "IterationDone", "LoopEnding"}));
}

TEST_F(ShellLoop, IterationEndBeforeLaunchDoesNothingAndLosesNothing) {
    start();
    fake.script = {script::run([&] { app->proxy()->post(message::MenuChosen{"early"}); }), script::iteration_end(),
                   script::launch()};
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(seen, (Events{"Launched", "MenuChosen early", "IterationDone", "LoopEnding"}));
}

TEST_F(ShellLoop, IterationEndDuringAHandlerDoesNothingAndLosesNothing) {
    start();
    on_event = [&](const ShellEvent& event, LoopMode) {
        if (!std::holds_alternative<event::Launched>(event)) return;
        app->proxy()->post(message::MenuChosen{"posted in a handler"});
        // A nested loop inside a handler would end its iterations here.
        fake.end_iteration_if_requested();
        fake.note("handler returns");
    };
    fake.script = {script::launch()};
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(fake.log, (Events{"init com.brintle.desktop", "install_menu", "run_loop", "activate_app",
                                "create_window main", "set_theme desktop", "Launched", "handler returns",
                                "MenuChosen posted in a handler", "IterationDone", "LoopEnding"}));
}

TEST_F(ShellLoop, QuitPathDeliversLoopEndingOnceWithoutClosingOrAsking) {
    start();
    listen("main");
    fake.script = {script::launch(), script::terminate(), script::close_button("main")};
    EXPECT_EQ(app->run(), 0);

    EXPECT_EQ(seen, (Events{"Launched", "LoopEnding"}));
    EXPECT_FALSE(logged("destroy_window main"));
    EXPECT_EQ(std::ranges::count_if(fake.log, [](const std::string& e) { return e.starts_with("listener"); }), 0);
}

TEST_F(ShellLoop, NoticeForAnUnknownWindowIsDropped) {
    start();
    fake.script = {script::launch(), script::notice(WindowId{999}, change::Focused{true}),
                   script::notice(WindowId{999}, change::Destroyed{})};
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(seen, (Events{"Launched", "IterationDone", "IterationDone", "LoopEnding"}));
    EXPECT_EQ(app->window_count(), 1u);
}

TEST_F(ShellLoop, ReopenDeliversReactivatedAndAnswersTheSameFlag) {
    start();
    std::vector<bool> answers;
    fake.script = {script::launch(), script::run([&] { answers.push_back(fake.handler().on_reopen(true)); }),
                   script::run([&] { answers.push_back(fake.handler().on_reopen(false)); })};
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(seen, (Events{"Launched", "Reactivated visible", "Reactivated none", "LoopEnding"}));
    EXPECT_EQ(fake.created.size(), 1u) << "reopening creates nothing";
    // With visible windows the last active one comes to the front; without, none.
    EXPECT_EQ(std::ranges::count(fake.log, "present_window main"), 1);
}

// A relaunch that comes while work queued before it will end the loop: the
// loop ends before the relaunch is answered (the platform then gives the
// instance's name up first), and the instance takes nothing over. The work:
// the last window closed with its destroyed notice still waiting (false), or
// an exit posted (true).
class ShellLoopRelaunch : public ShellLoop, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(After, ShellLoopRelaunch, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "ExitPosted" : "LastWindowClosed"; });

TEST_P(ShellLoopRelaunch, FindsTheLoopEndedBeforeItIsAnswered) {
    start();
    fake.script = {script::launch(), script::run([&] {
                       if (GetParam()) {
                           app->exit(3);
                       } else {
                           fake.handler().on_window_notice({fake.id_of("main"), change::CloseRequested{}});
                           fake.handler().on_iteration_end();
                       }
                       fake.note("relaunch");
                       fake.handler().on_reopen(false);
                       fake.note("answered");
                   })};
    EXPECT_EQ(app->run(), GetParam() ? 3 : 0);
    auto at = [&](std::string_view entry) { return std::ranges::find(fake.log, entry) - fake.log.begin(); };
    EXPECT_LT(at("relaunch"), at("stop_loop"));
    EXPECT_LT(at("stop_loop"), at("answered"));
    EXPECT_EQ(std::ranges::count(seen, "Reactivated none"), 0);
}

TEST_F(ShellLoop, MenuActionsAreDecidedAboveThePlatform) {
    start(context_with_windows({{"main", true}, {"side", true}}));
    fake.script = {script::launch(), script::run([&] { fake.handler().on_menu_action(StandardItemKind::Copy); }),
                   script::run([&] {
                       fake.focused = fake.id_of("side");
                       fake.note("focused side");
                       fake.handler().on_menu_action(StandardItemKind::Copy);
                       fake.handler().on_menu_action(StandardItemKind::About);
                       fake.handler().on_menu_action(StandardItemKind::About);
                       fake.handler().on_menu_action(StandardItemKind::Zoom);
                   })};
    EXPECT_EQ(app->run(), 0);
    auto from = std::ranges::find(fake.log, "focused side");
    ASSERT_NE(from, fake.log.end());
    EXPECT_EQ(std::vector<std::string>(std::next(from), fake.log.end()),
              (Events{"edit_command side copy", "show_about", "show_about", "toggle_maximize side", "LoopEnding"}))
        << "the look was settled when the first window came";
    EXPECT_EQ(std::ranges::count(fake.log, "edit_command main copy"), 0) << "nothing without a focused window";
}

TEST_F(ShellLoop, UrlsOpenedKeepsTheParsableOnesInOrder) {
    start();
    fake.script = {script::launch(), script::run([&] {
                       fake.handler().on_urls_opened(
                           {"brintle://open/doc?id=7", "not a url", "HTTPS://Example.COM/a", "http://exa mple.com/"});
                   }),
                   script::run([&] { fake.handler().on_urls_opened({}); })};
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(seen, (Events{"Launched", "UrlsOpened brintle://open/doc?id=7 https://example.com/a", "UrlsOpened",
                            "LoopEnding"}));
}

TEST_F(ShellLoop, QueuingANoticeFromAnotherThreadIsAFatalStop) {
    start();
    fake.script = {
        script::launch(), script::run([&] {
            ::testing::internal::CaptureStderr();
            std::thread([&] {
                EXPECT_THROW(app->on_window_notice({fake.id_of("main"), change::Focused{true}}), base::FatalStop);
            }).join();
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("window notices must be queued on the main thread"), std::string::npos) << err;
        }),
        script::iteration_end()};
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(seen, (Events{"Launched", "IterationDone", "LoopEnding"})) << "the notice was not queued";
}

TEST_F(ShellLoop, PostingAfterTheLoopIsGoneFails) {
    start();
    fake.script = {script::launch(), script::terminate()};
    EXPECT_EQ(app->run(), 0);
    std::shared_ptr<LoopProxy> proxy = app->proxy();
    const size_t requests = fake.iteration_requests();

    EXPECT_FALSE(proxy->post(message::MenuChosen{"late"}));
    app.reset();
    EXPECT_FALSE(proxy->post(message::Exit{2}));
    EXPECT_EQ(fake.iteration_requests(), requests) << "a loop that is gone is not woken";
}

TEST_F(ShellLoop, ALoopThatCannotStartComesBackAsAnError) {
    start();
    fake.run_failure = base::Error(base::ErrorKind::Platform, "no display");
    fake.script = {script::launch()};
    auto status = app->run();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "no display");
    EXPECT_EQ(seen, Events{}) << "nothing ran, so nothing ends";
}

using ShellLoopDeathTest = ShellLoop;

// Once armed, says on standard error where it was destroyed: the clean-up drops listeners.
struct CleanupWitness {
    static inline bool armed = false;
    std::thread::id main = std::this_thread::get_id();
    ~CleanupWitness() {
        if (armed)
            std::fputs(std::this_thread::get_id() == main ? "cleaned up on main\n" : "cleaned up elsewhere\n", stderr);
    }
};

TEST_F(ShellLoopDeathTest, ExitAfterTheLoopIsGoneEndsTheProcessWithItsStatusCleaningUpOnMainOnly) {
    using ::testing::HasSubstr;
    using ::testing::Not;
    start();
    fake.script = {script::launch()};
    EXPECT_EQ(app->run(), 0);
    app->add_window_listener("main", [witness = std::make_shared<CleanupWitness>()](const auto&) {});

    auto exit_on_main = [&] {
        CleanupWitness::armed = true;
        app->exit(4);
    };
    auto exit_on_worker = [&] {
        CleanupWitness::armed = true;
        std::thread([&] { app->exit(5); }).join();
    };
    EXPECT_EXIT(exit_on_main(), ::testing::ExitedWithCode(4), HasSubstr("cleaned up on main"));
    EXPECT_EXIT(exit_on_worker(), ::testing::ExitedWithCode(5), Not(HasSubstr("cleaned up elsewhere")));
}

TEST_F(ShellLoop, WorkerPoolIsMadeOnFirstUseAndItsTasksReachTheLoopByPosting) {
    start();
    WorkerPool* first[2] = {};
    {
        std::thread a([&] { first[0] = &app->workers(); });
        std::thread b([&] { first[1] = &app->workers(); });
        a.join();
        b.join();
    }
    ASSERT_NE(first[0], nullptr);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(&app->workers(), first[0]);

    std::thread::id ran_on;
    std::thread::id worker;
    fake.script = {script::launch(), script::run([&] {
                       app->workers().spawn([&, proxy = app->proxy()] {
                           worker = std::this_thread::get_id();
                           proxy->post(message::Task{[&](ShellApp& running) {
                               ran_on = std::this_thread::get_id();
                               running.exit(9);
                           }});
                       });
                   }),
                   script::await_wakeup()};
    EXPECT_EQ(app->run(), 9);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(seen.front(), "Launched");
    EXPECT_EQ(seen.back(), "LoopEnding");
    EXPECT_EQ(std::ranges::count(seen, "ExitAsked 9"), 1);
}

SchemeResponse text_response(uint16_t status, std::string_view text) {
    return {status, {{"Content-Type", "text/plain"}}, {text.begin(), text.end()}};
}

TEST_F(ShellLoop, PageInputReachesTheHandlerOfItsSchemeOrTheMessageHandler) {
    start();
    std::vector<std::string> calls;
    for (std::string scheme : {"ipc", "brintle"})
        app->set_scheme_handler(scheme, [&, scheme](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
            calls.push_back(scheme + " " + request.url + " " + request.webview_label);
            responder->respond(text_response(200, scheme));
        });
    app->set_message_handler("ipc", [&](const std::string& label, std::string body, std::string frame_url) {
        calls.push_back("message " + label + " " + body + " " + frame_url);
    });
    auto ipc = std::make_shared<Answers>(), asset = std::make_shared<Answers>(), other = std::make_shared<Answers>();
    fake.script = {script::launch(), script::scheme_request("ipc://localhost/cmd", ipc),
                   script::scheme_request("brintle://localhost/index.html", asset, "side"),
                   script::scheme_request("other://localhost/", other),
                   script::script_message("main", "{}", "https://app.example/app/")};
    EXPECT_EQ(app->run(), 0);

    ASSERT_EQ(fake.setups.size(), 1u);
    EXPECT_EQ(fake.setups[0].schemes, (std::vector<std::string>{"brintle", "ipc"}));
    EXPECT_EQ(fake.setups[0].message_handler, "ipc");
    EXPECT_EQ(calls,
              (std::vector<std::string>{"ipc ipc://localhost/cmd main", "brintle brintle://localhost/index.html side",
                                        "message main {} https://app.example/app/"}));
    ASSERT_EQ(ipc->responses.size(), 1u);
    EXPECT_EQ(ipc->responses[0].body, text_response(200, "ipc").body);
    ASSERT_EQ(asset->responses.size(), 1u);
    ASSERT_EQ(other->responses.size(), 1u) << "a scheme without a handler is answered, not left pending";
    EXPECT_EQ(other->responses[0].status, 404);
}

TEST(ShellExtraButtons, RunTheirScriptAndAnUncancelledReleaseStepsHistory) {
    struct Row {
        ExtraButton button;
        bool release;
        std::optional<bool> uncancelled;  // the page's answer, for a release
        const char* step;                 // what follows it, if anything
    } rows[] = {
        {ExtraButton::Back, false, std::nullopt, nullptr},
        {ExtraButton::Back, true, true, "go_back main"},
        {ExtraButton::Forward, true, true, "go_forward main"},
        {ExtraButton::Back, true, false, nullptr},
        {ExtraButton::Forward, true, std::nullopt, "go_forward main"},  // the script could not run
    };
    for (const Row& row : rows) {
        FakePlatform fake;
        ShellApp app(fake, AppBuilder{.invoke_key = bridge::InvokeKey::from_text(std::string(kInvokeKey))},
                     build_context({}, test::kTestAppUrl));
        fake.script = {script::launch(), [&](FakePlatform& p) {
                           p.handler().on_extra_button("main", {.button = row.button, .release = row.release});
                       }};
        ASSERT_TRUE(app.assemble());
        EXPECT_EQ(app.run(), 0);
        ASSERT_EQ(fake.input_scripts.size(), 1u);
        EXPECT_EQ(fake.input_scripts[0].label, "main");
        EXPECT_NE(fake.input_scripts[0].script.find(row.release ? "mouseup" : "mousedown"), std::string::npos);
        ASSERT_EQ(static_cast<bool>(fake.input_scripts[0].done), row.release) << "a press waits for no answer";
        fake.log.clear();
        if (row.release) fake.input_scripts[0].done(row.uncancelled);
        EXPECT_EQ(fake.log, row.step ? Events{row.step} : Events{});
    }
}

class ShellLoopPageInputStop : public ShellLoop, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Through, ShellLoopPageInputStop, ::testing::Values(true, false),
                         [](const auto& param) { return std::string(param.param ? "Scheme" : "Message"); });

TEST_P(ShellLoopPageInputStop, FatalStopInAHandlerIsHeldAndEndsTheLoop) {
    start();
    app->set_scheme_handler(
        "ipc", [](SchemeRequest, std::unique_ptr<SchemeResponder>) { base::fatal("the page input handler failed"); });
    app->set_message_handler(
        "ipc", [](const std::string&, std::string, std::string) { base::fatal("the page input handler failed"); });
    auto answers = std::make_shared<Answers>();
    bool later_step_ran = false;
    fake.script = {script::launch(),
                   GetParam() ? script::scheme_request("ipc://localhost/cmd", answers)
                              : script::script_message("main", "{}", "https://app.example/app/"),
                   script::run([&] { later_step_ran = true; })};

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(app->run(), base::FatalStop);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the page input handler failed"), std::string::npos) << err;
    EXPECT_EQ(seen, Events{"Launched"}) << "no LoopEnding after a fatal stop";
    EXPECT_EQ(fake.stop_calls, 1);
    EXPECT_FALSE(later_step_ran);
    EXPECT_TRUE(answers->responses.empty());
}

TEST_F(ShellLoop, ResponderTravelsToAWorkerButAnswersOnlyOnTheMainThread) {
    start();
    const std::thread::id main_thread = std::this_thread::get_id();
    int finished = 0;
    bool refused_on_worker = false;
    app->set_scheme_handler("ipc", [&](SchemeRequest request, std::unique_ptr<SchemeResponder> responder) {
        app->workers().spawn([&, url = request.url, responder = std::move(responder), proxy = app->proxy()]() mutable {
            if (url.ends_with("/posted-back")) {
                proxy->post(message::Task{[responder = std::move(responder)](ShellApp&) mutable {
                    responder->respond(text_response(200, "ok"));
                }});
            } else if (url.ends_with("/answered-here")) {
                try {
                    responder->respond(text_response(200, "too early"));
                } catch (const base::FatalStop&) {
                    refused_on_worker = true;
                }
                responder.reset();
            } else {
                responder.reset();
            }
            proxy->post(message::Task{[&](ShellApp& running) {
                if (++finished == 3) running.exit(0);
            }});
        });
    });
    auto posted_back = std::make_shared<Answers>(), answered_here = std::make_shared<Answers>(),
         dropped = std::make_shared<Answers>();
    fake.script = {script::launch(), script::scheme_request("ipc://localhost/posted-back", posted_back),
                   script::scheme_request("ipc://localhost/answered-here", answered_here),
                   script::scheme_request("ipc://localhost/dropped", dropped), script::run([&] {
                       while (!fake.stopped()) {
                           fake.await_wakeup();
                           fake.end_iteration_if_requested();
                       }
                   })};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app->run(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(posted_back->responses.size(), 1u);
    EXPECT_EQ(posted_back->answered_on, main_thread);
    EXPECT_TRUE(refused_on_worker);
    EXPECT_NE(err.find("a scheme request must be answered on the main thread"), std::string::npos) << err;
    EXPECT_TRUE(answered_here->responses.empty());
    for (const auto& answers : {posted_back, answered_here, dropped}) {
        EXPECT_TRUE(answers->released);
        EXPECT_EQ(answers->released_on, main_thread) << "the engine's request is released where it lives";
    }
}

TEST_F(ShellLoop, ScriptsAreEvaluatedOnlyOnTheMainThread) {
    start();
    fake.script = {script::launch(), script::run([&] {
                       bool refused = false;
                       std::thread([&] {
                           try {
                               app->evaluate_script("main", "reply()");
                           } catch (const base::FatalStop&) {
                               refused = true;
                           }
                       }).join();
                       EXPECT_TRUE(refused);
                       app->evaluate_script("main", "reply()");
                       app->exit(0);
                   })};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app->run(), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("a script must be evaluated on the main thread"));
    EXPECT_EQ(std::ranges::count(fake.log, std::string("evaluate_script main")), 1);
}

TEST_F(ShellLoop, ResponderDroppedOnAWorkerAfterTheLoopIsReleasedOnTheMainThread) {
    start();
    const std::thread::id main_thread = std::this_thread::get_id();
    std::binary_semaphore loop_over{0};
    app->set_scheme_handler("ipc", [&](SchemeRequest, std::unique_ptr<SchemeResponder> responder) {
        app->workers().spawn([&, responder = std::move(responder)]() mutable {
            loop_over.acquire();
            responder.reset();
        });
        app->exit(0);
    });
    auto late = std::make_shared<Answers>();
    fake.script = {script::launch(), script::scheme_request("ipc://localhost/late", late)};
    EXPECT_EQ(app->run(), 0);
    loop_over.release();
    app.reset();  // joins the worker
    EXPECT_TRUE(late->released);
    EXPECT_EQ(late->released_on, main_thread) << "the engine's request is released where it lives";
}

}  // namespace
}  // namespace brintle::shell
