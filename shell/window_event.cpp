#include "shell/window_event.h"

#include "base/overload.h"

namespace brintle::shell {

std::string event_suffix(const WindowChange& change) {
    return std::visit(base::Overload{
                          [](const change::Resized&) { return "resize"; },
                          [](const change::Moved&) { return "move"; },
                          [](const change::CloseRequested&) { return "close-requested"; },
                          [](const change::Destroyed&) { return "destroyed"; },
                          [](const change::Focused& f) { return f.focused ? "focus" : "blur"; },
                          [](const change::ScaleFactorChanged&) { return "scale-change"; },
                          [](const change::ThemeChanged&) { return "theme-changed"; },
                          [](const change::DragEnter&) { return "drag-enter"; },
                          [](const change::DragOver&) { return "drag-over"; },
                          [](const change::DragDrop&) { return "drag-drop"; },
                          [](const change::DragLeave&) { return "drag-leave"; },
                      },
                      change);
}

}  // namespace brintle::shell
