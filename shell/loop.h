// The run loop's vocabulary: its mode, the events it hands to the application
// layer, and the one-shot answers a handler may give while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/window_event.h"

namespace brintle::shell {

struct LoopMode {
    enum class Kind { Idle, Ending };
    Kind kind = Kind::Idle;
    int32_t status = 0;  // meaningful when Ending
    bool ending() const { return kind == Kind::Ending; }
    bool operator==(const LoopMode&) const = default;
};

// A one-shot signal: sent at most once, and only while its handler runs.
class OneShot {
public:
    bool send() {
        if (!m_open || m_sent) return false;
        m_sent = true;
        return true;
    }
    bool sent() const { return m_sent; }
    void close() { m_open = false; }

private:
    bool m_open = true;
    bool m_sent = false;
};

namespace event {
struct Launched {};
struct WindowChanged {
    std::string label;
    WindowChange change;
    std::shared_ptr<OneShot> keep_open;  // set for a close request only
};
struct MenuChosen {
    std::string id;
};
struct ExitAsked {
    std::optional<int32_t> status;
    std::shared_ptr<OneShot> prevent;
};
struct LoopEnding {};
struct IterationDone {};
struct UrlsOpened {
    std::vector<std::string> urls;
};
struct Reactivated {
    bool has_visible_windows = false;
};
}  // namespace event

using ShellEvent = std::variant<event::Launched, event::WindowChanged, event::MenuChosen, event::ExitAsked,
                                event::LoopEnding, event::IterationDone, event::UrlsOpened, event::Reactivated>;

}  // namespace brintle::shell
