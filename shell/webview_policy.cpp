#include "shell/webview_policy.h"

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

}  // namespace brintle::shell
