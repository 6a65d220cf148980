// What a native window reports, and the shell-level events built from it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace brintle::shell {

// The platform's identifier of a native window; never reused within a run.
using WindowId = uint64_t;

struct PhysicalSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

namespace change {
struct Resized {
    PhysicalSize size;
};
struct Moved {
    int32_t x = 0, y = 0;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1;
    PhysicalSize size;
};
struct ThemeChanged {
    bool dark = false;
};
struct Position {
    double x = 0, y = 0;
};
struct DragEnter {
    std::vector<std::string> paths;
    Position position;
};
struct DragOver {
    Position position;
};
struct DragDrop {
    std::vector<std::string> paths;
    Position position;
};
struct DragLeave {};
}  // namespace change

using WindowChange = std::variant<change::Resized, change::Moved, change::CloseRequested, change::Destroyed,
                                  change::Focused, change::ScaleFactorChanged, change::ThemeChanged, change::DragEnter,
                                  change::DragOver, change::DragDrop, change::DragLeave>;

struct WindowNotice {
    WindowId window = 0;
    WindowChange change;
};

// The event suffix pages would see after the reserved prefix ("resize", "drag-drop", ...).
std::string event_suffix(const WindowChange& change);

}  // namespace brintle::shell
