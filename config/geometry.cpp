/*
 * Works out a window's starting size and position in logical pixels. The size is first held to the
 * configured limits, then a target monitor is chosen, whose work area can shrink the size and
 * supply a centred position. Centring comes last because it needs the final size. Monitor
 * rectangles are physical, so the scale factor converts between the two units along the way.
 */
#include "config/geometry.h"

#include <algorithm>
#include <cmath>

namespace brintle::config {
namespace {

// The configured position is logical; each monitor judges it at its own scale.
bool contains(const Monitor& monitor, double logical_x, double logical_y) {
    const double px = logical_x * monitor.scale_factor;
    const double py = logical_y * monitor.scale_factor;
    const Rect& b = monitor.bounds;
    // The far edges are exclusive, so where monitors at 0 and 1920 adjoin at equal scale, x = 1920
    // belongs to the second alone.
    return px >= b.x && px < b.x + b.width && py >= b.y && py < b.y + b.height;
}

const Monitor* target_monitor(const WindowConfig& config, std::span<const Monitor> monitors) {
    if (config.x && config.y) {
        // A position outside every monitor gives null instead of falling back to the primary.
        const auto it =
            std::ranges::find_if(monitors, [&](const Monitor& m) { return contains(m, *config.x, *config.y); });
        return it == monitors.end() ? nullptr : &*it;
    }
    const auto primary = std::ranges::find_if(monitors, &Monitor::primary);
    if (primary != monitors.end()) return &*primary;
    return monitors.empty() ? nullptr : &monitors.front();
}

// Each limit on its own; where a minimum and a maximum disagree the minimum
// wins, as the window system enforces it over the maximum.
double clamp_to_limits(double value, std::optional<double> min, std::optional<double> max) {
    if (max) value = std::min(value, *max);
    if (min) value = std::max(value, *min);
    return value;
}

}  // namespace

InitialGeometry initial_geometry(const WindowConfig& config, std::span<const Monitor> monitors) {
    InitialGeometry g;
    g.width = clamp_to_limits(config.width, config.min_width, config.max_width);
    g.height = clamp_to_limits(config.height, config.min_height, config.max_height);
    const bool has_position = config.x && config.y;

    const Monitor* monitor = target_monitor(config, monitors);
    if (monitor == nullptr) {
        if (has_position) g.position = Point{*config.x, *config.y};
        return g;
    }
    const Rect& area = monitor->work_area;
    const double scale = monitor->scale_factor;

    // This follows the limits, so it can go below a configured minimum. A 1920 wide area, margin
    // 20 and scale 2 allow (1920 - 20) / 2 = 950.
    if (config.prevent_overflow) {
        const double max_width = std::max(0.0, area.width - config.prevent_overflow->width) / scale;
        const double max_height = std::max(0.0, area.height - config.prevent_overflow->height) / scale;
        g.width = std::min(g.width, max_width);
        g.height = std::min(g.height, max_height);
    }

    if (config.center) {
        const double left = area.x + std::trunc((area.width - g.width * scale) / 2);
        const double top = area.y + std::trunc((area.height - g.height * scale) / 2);
        g.position = Point{left / scale, top / scale};
    } else if (has_position) {
        g.position = Point{*config.x, *config.y};
    }
    return g;
}

}  // namespace brintle::config
