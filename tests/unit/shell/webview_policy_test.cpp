// The web view's decisions, as every backend takes them: policy answers,
// script dialogs, permissions, the page's state through loads and crashes,
// the back and forward mouse buttons, and where website data lives.
#include "shell/webview_policy.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/extra_buttons.h"
#include "shell/page_state.h"
#include "shell/website_data.h"

namespace brintle::shell {
namespace {

TEST(WebviewPolicy, NavigationsGoAheadWhileNewWindowsAndDownloadsAreDropped) {
    EXPECT_EQ(navigation_policy(false), PolicyAnswer::Use);
    EXPECT_EQ(navigation_policy(true), PolicyAnswer::Ignore);
    EXPECT_EQ(new_window_policy(), PolicyAnswer::Ignore);
    EXPECT_EQ(response_policy(), PolicyAnswer::Use);
}

TEST(WebviewPolicy, ScriptDialogsAreAnsweredWithoutAsking) {
    EXPECT_EQ(answer_script_dialog(ScriptDialogKind::Alert), ScriptDialogAnswer{});
    EXPECT_EQ(answer_script_dialog(ScriptDialogKind::Confirm), (ScriptDialogAnswer{.confirmed = false, .text = {}}));
    EXPECT_EQ(answer_script_dialog(ScriptDialogKind::Prompt), (ScriptDialogAnswer{.confirmed = false, .text = {}}));
    EXPECT_EQ(answer_script_dialog(ScriptDialogKind::BeforeUnload),
              (ScriptDialogAnswer{.confirmed = true, .text = {}}));
}

TEST(WebviewPolicy, OnlyCameraAndMicrophoneGoToTheUser) {
    struct Row {
        PermissionAsk ask;  // camera, microphone, display, other
        PermissionAnswer answer;
    };
    for (const Row& row : {Row{{true, false, false, false}, PermissionAnswer::AskUser},
                           Row{{false, true, false, false}, PermissionAnswer::AskUser},
                           Row{{true, true, false, false}, PermissionAnswer::AskUser},
                           Row{{true, false, true, false}, PermissionAnswer::Deny},
                           Row{{false, false, true, false}, PermissionAnswer::Deny},
                           Row{{false, false, false, true}, PermissionAnswer::Deny}, Row{{}, PermissionAnswer::Deny}})
        EXPECT_EQ(permission_answer(row.ask), row.answer)
            << row.ask.camera << row.ask.microphone << row.ask.display << row.ask.other;
}

TEST(WebviewPolicy, MediaStartsWithItsSoundAndPageFullScreenHasNoMenuBar) {
    EXPECT_EQ(autoplay_policy(), AutoplayAnswer::Allow) << "not only muted media";
    EXPECT_FALSE(menubar_shown_in_page_full_screen());
}

TEST(WebviewPolicy, SpellingIsCheckedInTheLocalesLanguages) {
    using List = std::vector<std::string>;
    struct Row {
        List locale_names;
        List languages;
    };
    for (const Row& row : {
             // As the system lists a plain locale, and one with a modifier.
             Row{{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE"}},
             Row{{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr.UTF-8@latin", "sr@latin", "sr_RS", "sr", "C"}, {"sr_RS"}},
             // Several preferred languages, in order; a bare one stays when no country form came first.
             Row{{"en_GB", "en", "fr", "de_CH", "de", "C"}, {"en_GB", "fr", "de_CH"}},
             Row{{"pt", "pt_BR", "C"}, {"pt", "pt_BR"}},
             Row{{"ast_ES.UTF-8", "ast", "C"}, {"ast_ES"}},
             // No language named: English.
             Row{{"C"}, {"en_US"}},
             Row{{"POSIX", "C.UTF-8", "C"}, {"en_US"}},
             Row{{}, {"en_US"}},
             // Not shaped like a language: left out.
             Row{{"english", "e", "EN_us", "en_us", "en_USA", "../x", "", "C"}, {"en_US"}},
             Row{{"de_DE", "de_DE.ISO-8859-1", "de_DE@euro"}, {"de_DE"}},
         })
        EXPECT_EQ(spelling_languages(row.locale_names), row.languages) << testing::PrintToString(row.locale_names);
}

TEST(PageState, ScriptsAreHeldUntilTheFirstCommitThenRunAtOnce) {
    PageState page;
    EXPECT_FALSE(page.evaluate("one"));
    page.load_started();
    EXPECT_FALSE(page.evaluate("two"));
    EXPECT_EQ(page.load_committed("https://app.example/app/"), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(page.evaluate("three"));
    page.load_started();
    EXPECT_TRUE(page.load_committed("https://app.example/next").empty()) << "held scripts run once";
}

TEST(PageState, PageUrlFollowsCommitsAndSameDocumentMovesOnly) {
    PageState page;
    page.url_changed("https://app.example/before-commit");
    EXPECT_EQ(page.page_url(), "");
    page.load_started();
    page.load_committed("https://app.example/app/");
    page.url_changed("https://app.example/app/#moved");
    EXPECT_EQ(page.page_url(), "https://app.example/app/#moved");
    page.load_started();
    page.url_changed("https://other.example/loading");
    EXPECT_EQ(page.page_url(), "https://app.example/app/#moved") << "a provisional load is not the page";
    page.load_ended();
    page.url_changed("https://app.example/app/#after-failed-load");
    EXPECT_EQ(page.page_url(), "https://app.example/app/#after-failed-load");
}

TEST(PageState, ACrashIsAnsweredByOneReloadUntilAPageCommits) {
    using Action = PageState::CrashAction;
    // Minutes apart: none of them counts towards giving up.
    PageState::Clock::time_point now{};
    auto later = [&] { return now += std::chrono::minutes(5); };
    PageState page;
    EXPECT_EQ(page.crashed(false, true, later()), Action::LoadAgain) << "no history entry yet: load the address again";
    EXPECT_EQ(page.crashed(false, true, later()), Action::None) << "the reload failed: not retried";
    page.load_committed("https://app.example/app/");
    EXPECT_EQ(page.crashed(true, true, later()), Action::Reload);
    EXPECT_EQ(page.crashed(true, true, later()), Action::None);
    page.load_committed("https://app.example/app/");
    EXPECT_EQ(page.crashed(false, false, later()), Action::Reload);
}

// A page whose every load crashes its content process: each reload commits,
// then the process ends again.
TEST(PageState, APageThatCrashesOnEveryLoadIsLeftAtTheThirdCrashInThirtySeconds) {
    using Action = PageState::CrashAction;
    using std::chrono::seconds;
    struct Row {
        const char* name;
        std::vector<int> crash_at;  // seconds from the start, each after a committed reload
        std::vector<Action> answers;
    };
    for (const Row& row : {
             Row{"a crash loop", {0, 2, 4, 6}, {Action::Reload, Action::Reload, Action::None, Action::None}},
             Row{"the third just inside the window", {0, 10, 29}, {Action::Reload, Action::Reload, Action::None}},
             Row{"older crashes are forgotten",
                 {0, 20, 30, 50, 60},
                 {Action::Reload, Action::Reload, Action::Reload, Action::Reload, Action::Reload}},
             Row{"a slow loop", {0, 16, 32, 48}, {Action::Reload, Action::Reload, Action::Reload, Action::Reload}},
         }) {
        SCOPED_TRACE(row.name);
        PageState page;
        page.load_committed("https://app.example/app/");
        std::vector<Action> answers;
        for (int at : row.crash_at) {
            answers.push_back(page.crashed(true, true, PageState::Clock::time_point{seconds(at)}));
            if (answers.back() != Action::None) page.load_committed("https://app.example/app/");
        }
        EXPECT_EQ(answers, row.answers);
    }
}

TEST(PageState, ALoadOfThePagesOwnAfterGivingUpStartsTheCountAfresh) {
    using Action = PageState::CrashAction;
    PageState::Clock::time_point now{};
    auto soon = [&] { return now += std::chrono::seconds(1); };
    PageState page;
    page.load_committed("https://app.example/app/");
    EXPECT_EQ(page.crashed(true, true, soon()), Action::Reload);
    page.load_committed("https://app.example/app/");
    EXPECT_EQ(page.crashed(true, true, soon()), Action::Reload);
    page.load_committed("https://app.example/app/");
    EXPECT_EQ(page.crashed(true, true, soon()), Action::None) << "given up";
    // A navigation (the back button, say) loads and commits a page.
    page.load_started();
    page.load_committed("https://app.example/app/other");
    EXPECT_EQ(page.crashed(true, true, soon()), Action::Reload);
}

TEST(ExtraButtons, MaskFollowsBothButtonsAndTheOrdinaryOnes) {
    ExtraButtonMask mask;
    EXPECT_EQ(mask.update(ExtraButton::Back, false, 0), 8);
    EXPECT_EQ(mask.update(ExtraButton::Forward, false, 1), 1 | 8 | 16);
    EXPECT_EQ(mask.update(ExtraButton::Back, true, 0), 16);
    EXPECT_EQ(mask.update(ExtraButton::Forward, true, 2), 2);
}

TEST(ExtraButtons, OnlyAnUncancelledReleaseStepsThroughHistory) {
    struct Row {
        ExtraButton button;
        bool release;
        std::optional<bool> uncancelled;
        std::optional<HistoryStep> step;
    };
    for (const Row& row :
         {Row{ExtraButton::Back, true, true, HistoryStep::Back},
          Row{ExtraButton::Forward, true, true, HistoryStep::Forward},
          Row{ExtraButton::Back, true, std::nullopt, HistoryStep::Back},
          Row{ExtraButton::Back, true, false, std::nullopt}, Row{ExtraButton::Forward, false, true, std::nullopt}}) {
        ExtraButtonEvent event;
        event.button = row.button;
        event.release = row.release;
        EXPECT_EQ(history_step(event, row.uncancelled), row.step)
            << static_cast<int>(row.button) << row.release << row.uncancelled.value_or(-1);
    }
}

TEST(ExtraButtons, ScriptArgumentIsJsonWithZoomedPosition) {
    ExtraButtonEvent event{.button = ExtraButton::Forward,
                           .release = true,
                           .buttons = 16,
                           .click_count = 2,
                           .x = 30,
                           .y = 50,
                           .zoom = 2,
                           .ctrl = true,
                           .meta = false,
                           .shift = false,
                           .alt = true};
    std::string script = extra_button_script(event);
    size_t open = script.rfind("})(");
    size_t close = script.rfind(')');
    ASSERT_NE(open, std::string::npos);
    auto argument = nlohmann::json::parse(script.substr(open + 3, close - open - 3));
    EXPECT_EQ(argument, (nlohmann::json{{"type", "mouseup"},
                                        {"button", 4},
                                        {"buttons", 16},
                                        {"detail", 2},
                                        {"x", 15.0},
                                        {"y", 25.0},
                                        {"ctrlKey", true},
                                        {"metaKey", false},
                                        {"shiftKey", false},
                                        {"altKey", true}}));
    event.zoom = 0;
    EXPECT_NE(extra_button_script(event).find("\"x\":30.0"), std::string::npos) << "no zoom is no scaling";
}

TEST(WebsiteData, IncognitoWinsOverAStoreIdentifierWhichWinsOverTheDefault) {
    using enum WebsiteData::Store;
    const std::array<std::uint8_t, 16> id{0xab, 0x01};
    struct Row {
        bool incognito;
        std::optional<std::array<std::uint8_t, 16>> store;
        WebsiteData chosen;
    };
    const Row rows[] = {
        {false, std::nullopt, {Default, "com.brintle.desktop", {}}},
        {false, id, {Identified, "com.brintle.desktop", id}},
        {true, std::nullopt, {NonPersistent, "com.brintle.desktop", {}}},
        {true, id, {NonPersistent, "com.brintle.desktop", {}}},
    };
    for (const Row& row : rows) {
        config::WindowConfig window;
        window.incognito = row.incognito;
        window.data_store_identifier = row.store;
        EXPECT_EQ(choose_website_data(window, "com.brintle.desktop"), row.chosen)
            << "incognito " << row.incognito << ", store " << row.store.has_value();
    }
}

// On disk (GTK): the default store is the application's directories, so the
// one configured window keeps the data earlier versions wrote there.
TEST(WebsiteData, DirectoriesFollowTheChoice) {
    config::AppDirs dirs = config::linux_app_dirs({"/c", "/d", "/k", "/s"}, "com.brintle.desktop", std::nullopt);
    using Kind = WebsiteDataStore::Kind;
    using enum WebsiteData::Store;
    EXPECT_EQ(website_data_store({Default, "com.brintle.desktop", {}}, dirs),
              (WebsiteDataStore{Kind::Persistent, "/d/com.brintle.desktop", "/k/com.brintle.desktop"}));
    EXPECT_EQ(website_data_store({Default, "", {}}, config::AppDirs{}), WebsiteDataStore{});
    EXPECT_EQ(website_data_store({Identified, "com.brintle.desktop", {0xab, 0x01}}, dirs),
              (WebsiteDataStore{Kind::Persistent, "/d/com.brintle.desktop/stores/ab010000000000000000000000000000",
                                "/k/com.brintle.desktop/stores/ab010000000000000000000000000000"}));
    EXPECT_EQ(website_data_store({NonPersistent, "com.brintle.desktop", {}}, dirs).kind, Kind::Ephemeral);
}

}  // namespace
}  // namespace brintle::shell
