// The mouse's back and forward buttons. The engine would hand them to the page
// as an ordinary button; instead the page gets a synthetic mousedown/mouseup
// with button 3 (back) or 4 (forward), and a release the page did not cancel
// steps back or forward in its history. A backend maps its own button numbers
// to ExtraButton and runs the script in a world of its own.
#pragma once

#include <optional>
#include <string>

namespace brintle::shell {

enum class ExtraButton { Back, Forward };
enum class HistoryStep { Back, Forward };

// What the page's MouseEvent is built from; coordinates in view pixels.
struct ExtraButtonEvent {
    ExtraButton button = ExtraButton::Back;
    bool release = false;
    int buttons = 0;  // the DOM mask of the buttons held after the event
    int click_count = 1;
    double x = 0, y = 0;
    double zoom = 1;
    bool ctrl = false, meta = false, shift = false, alt = false;
};

// Follows which of the two buttons are held, for the events' `buttons` mask.
class ExtraButtonMask {
public:
    // The mask after this press or release; `ordinary` is the DOM mask of
    // the other buttons the backend reports held.
    int update(ExtraButton button, bool release, int ordinary);

private:
    int m_held = 0;
};

// The script that dispatches the event to the element under the pointer and
// returns whether the page left it uncancelled. Values go in as JSON.
std::string extra_button_script(const ExtraButtonEvent& event);

// What follows the page's answer to the script: none after a press or a
// cancelled release. A page that could not run the script (no answer) had no
// way to cancel it.
std::optional<HistoryStep> history_step(const ExtraButtonEvent& event, std::optional<bool> uncancelled);

}  // namespace brintle::shell
