// Where a new window goes and how big its content is, worked out from its
// configuration and the monitors before the native window is built.
#pragma once

#include <optional>
#include <span>

#include "config/window_config.h"

namespace brintle::config {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// A monitor as the window system reports it: rectangles in physical pixels of
// the shared desktop space.
struct Monitor {
    Rect bounds;
    Rect work_area;  // the bounds less panels and docks
    double scale_factor = 1;
    bool primary = false;
};

struct InitialGeometry {
    double width = 0;  // content size, logical pixels
    double height = 0;
    // Top-left of the outer frame, logical pixels; none leaves placement to
    // the window system.
    std::optional<Point> position;
    bool operator==(const InitialGeometry&) const = default;
};

// Size clamped into the limits, shrunk to the target monitor's work area for
// `preventOverflow`, then centred there for `center` or placed at `x`, `y`.
// The target is the monitor holding `x`, `y` when both are set, else the
// primary (the first listed if none is marked); without one, only the limits
// apply and the window keeps its configured position.
InitialGeometry initial_geometry(const WindowConfig& config, std::span<const Monitor> monitors);

}  // namespace brintle::config
