#include "shell/webview_policy.h"

#include <algorithm>
#include <string_view>

namespace brintle::shell {

PolicyAnswer navigation_policy(bool marked_as_download) {
    return marked_as_download ? PolicyAnswer::Ignore : PolicyAnswer::Use;
}

PolicyAnswer new_window_policy() { return PolicyAnswer::Ignore; }

PolicyAnswer response_policy() { return PolicyAnswer::Use; }

ScriptDialogAnswer answer_script_dialog(ScriptDialogKind kind) {
    switch (kind) {
        case ScriptDialogKind::Alert:
            return {};
        case ScriptDialogKind::Confirm:
            return {.confirmed = false, .text = std::nullopt};
        case ScriptDialogKind::Prompt:
            return {.confirmed = false, .text = std::nullopt};
        // Nobody is asked, so leaving the page goes ahead.
        case ScriptDialogKind::BeforeUnload:
            return {.confirmed = true, .text = std::nullopt};
    }
    return {};
}

PermissionAnswer permission_answer(const PermissionAsk& ask) {
    bool devices = ask.camera || ask.microphone;
    return devices && !ask.display && !ask.other ? PermissionAnswer::AskUser : PermissionAnswer::Deny;
}

AutoplayAnswer autoplay_policy() { return AutoplayAnswer::Allow; }

bool menubar_shown_in_page_full_screen() { return false; }

namespace {

bool lower_letters(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return c >= 'a' && c <= 'z'; });
}
bool upper_letters(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "ll" or "ll_CC" from "ll_CC.codeset@modifier"; empty for "C", "POSIX" and
// anything not shaped like a language.
std::string dictionary_name(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string_view language = locale.substr(0, locale.find('_'));
    if (language.size() < 2 || language.size() > 3 || !lower_letters(language)) return {};
    if (language.size() == locale.size()) return std::string(language);
    std::string_view country = locale.substr(language.size() + 1);
    if (country.size() != 2 || !upper_letters(country)) return {};
    return std::string(locale);
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> languages;
    for (const std::string& locale : locale_names) {
        std::string name = dictionary_name(locale);
        if (name.empty() || std::ranges::find(languages, name) != languages.end()) continue;
        // "de" after "de_AT" would add a dictionary of any country of it.
        bool bare = name.find('_') == std::string::npos;
        if (bare && std::ranges::any_of(languages, [&](const std::string& l) { return l.starts_with(name + "_"); }))
            continue;
        languages.push_back(std::move(name));
    }
    if (languages.empty()) languages.emplace_back("en_US");
    return languages;
}

}  // namespace brintle::shell
