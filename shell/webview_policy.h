// What a web view answers when the engine asks about navigations, new windows,
// responses, script dialogs and permission requests. The same answers on every
// backend; a backend only translates them to and from its engine's calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brintle::shell {

enum class PolicyAnswer { Use, Ignore };

// Every navigation goes ahead, to any site; one the engine marks as a
// download is cancelled, since nothing is ever downloaded.
PolicyAnswer navigation_policy(bool marked_as_download);
// No new-window handler: window.open and links aimed at a new window are
// dropped, and the current page stays.
PolicyAnswer new_window_policy();
// Every response is shown as a page, even an attachment or a type the engine
// cannot display: never turned into a download.
PolicyAnswer response_policy();

enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload };

// The web view shows no dialog of its own; the page gets this answer at once.
struct ScriptDialogAnswer {
    bool confirmed = false;           // Confirm and BeforeUnload
    std::optional<std::string> text;  // Prompt; none is null
    bool operator==(const ScriptDialogAnswer&) const = default;
};
ScriptDialogAnswer answer_script_dialog(ScriptDialogKind kind);

// A page's request for a device or a capability.
struct PermissionAsk {
    bool camera = false;
    bool microphone = false;
    bool display = false;  // screen capture
    // Anything else: location, notifications, storage access, ...
    bool other = false;
};

enum class PermissionAnswer { AskUser, Deny };
// Camera and microphone: the user decides. Everything else is refused.
PermissionAnswer permission_answer(const PermissionAsk& ask);

// Which media may start on its own, without a click or a key.
enum class AutoplayAnswer { Allow, AllowWithoutSound, Deny };
// All of it, sound included: a page's audio and video start as it loads.
AutoplayAnswer autoplay_policy();

// While a page holds element full screen the element fills the screen, so the
// window hides its menu bar until the page leaves. The window's own full
// screen (the View menu) keeps the bar.
bool menubar_shown_in_page_full_screen();

// Spelling is checked as the user types, in every web view, in the languages
// of the user's locale. `locale_names` are the locale's names, most preferred
// first, as the system lists them ("de_DE.UTF-8", "de_DE", "de", "C"); the
// answer is dictionary names ("de_DE"): encodings and modifiers dropped, a
// bare language left out when a country form of it came first, and English
// ("en_US") when the locale names no language. A language without an
// installed dictionary is simply not checked.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace brintle::shell
