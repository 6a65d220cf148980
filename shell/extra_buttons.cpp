/*
 * Translates the back and forward mouse buttons into DOM mouse events for the page, and decides
 * whether a release moves through history.
 */
#include "shell/extra_buttons.h"

#include <nlohmann/json.hpp>

#include "bridge/scripts.h"

namespace brintle::shell {

namespace {

int dom_bit(ExtraButton button) { return button == ExtraButton::Back ? 8 : 16; }

}  // namespace

int ExtraButtonMask::update(ExtraButton button, bool release, int ordinary) {
    // Holding Back with an ordinary mask of 1 gives 1 | 8 = 9; releasing it gives 1 again.
    release ? m_held &= ~dom_bit(button) : m_held |= dom_bit(button);
    return ordinary | m_held;
}

std::string extra_button_script(const ExtraButtonEvent& e) {
    // A zoom of zero or less counts as 1, which keeps the divisions below valid.
    double zoom = e.zoom > 0 ? e.zoom : 1;
    nlohmann::json p = {
        {"type", e.release ? "mouseup" : "mousedown"},
        {"button", e.button == ExtraButton::Back ? 3 : 4},
        {"buttons", e.buttons},
        {"detail", e.click_count},
        {"x", e.x / zoom},
        {"y", e.y / zoom},
        {"ctrlKey", e.ctrl},
        {"metaKey", e.meta},
        {"shiftKey", e.shift},
        {"altKey", e.alt},
    };
    return bridge::mouse_button_script(p);
}

std::optional<HistoryStep> history_step(const ExtraButtonEvent& event, std::optional<bool> uncancelled) {
    // No answer from the page counts as uncancelled.
    if (!event.release || !uncancelled.value_or(true)) return std::nullopt;
    return event.button == ExtraButton::Back ? HistoryStep::Back : HistoryStep::Forward;
}

}  // namespace brintle::shell
