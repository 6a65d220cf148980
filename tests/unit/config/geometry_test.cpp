/*
 * Checks how a window's configured size, limits and position become its first geometry on a given
 * set of monitors. Each table row edits a default configuration, and the loop at the end passes it
 * with the row's monitors to initial_geometry and compares size and position. Sizes and positions
 * in the configuration and the result are logical, while monitor rectangles are physical, so the
 * rows on the scale 2 monitor depend on the conversion. An empty position means that the system
 * places the window.
 */
#include "config/geometry.h"

#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace brintle::config {

// Must stay outside the unnamed namespace: googletest finds it by argument-dependent lookup in
// Point's own namespace.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// A 1080p primary with a 32 px top panel, and a 4K monitor at scale 2 to its right.
const Monitor kPrimary{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1, true};
// The work area is 1920 by 1050 logical pixels. A default window centred here has its left edge at
// 1920 + (3840 - 1600) / 2 = 3040 and its top at (2100 - 1200) / 2 = 450, halved to 1520, 225.
const Monitor kHiDpi{{1920, 0, 3840, 2160}, {1920, 0, 3840, 2100}, 2, false};

struct Case {
    const char* name;
    std::function<void(WindowConfig&)> configure;
    std::vector<Monitor> monitors;
    InitialGeometry expected;
};

TEST(InitialGeometry, FollowsLimitsOverflowAndCentring) {
    // The primary comes second, so picking the first monitor instead of the marked one would fail.
    const std::vector<Monitor> both{kHiDpi, kPrimary};
    const Case cases[] = {
        {"defaults: configured size, system placement", [](WindowConfig&) {}, both, {800, 600, {}}},
        {"main window: system placement",
         [](WindowConfig& c) { c = main_window_config("https://h/app/"); },
         both,
         {1200, 800, {}}},
        {"a minimum width bounds the width only",
         [](WindowConfig& c) {
             c.width = 500;
             c.height = 300;
             c.min_width = 900;
         },
         both,
         {900, 300, {}}},
        {"maximum limits",
         [](WindowConfig& c) {
             c.width = 2000;
             c.height = 1500;
             c.max_width = 1000;
             c.max_height = 700;
         },
         both,
         {1000, 700, {}}},
        {"conflicting limits: the minimum wins",
         [](WindowConfig& c) {
             c.min_width = 900;
             c.max_width = 700;
         },
         both,
         {900, 600, {}}},
        {"overflow with a margin on the primary work area",
         [](WindowConfig& c) {
             // The margin comes off the work area, not the full screen: 1920 - 20 = 1900 and 1048
             // - 48 = 1000.
             c.width = 3000;
             c.height = 2000;
             c.prevent_overflow = Margin{20, 48};
         },
         both,
         {1900, 1000, {}}},
        {"overflow does not grow a window that fits",
         [](WindowConfig& c) { c.prevent_overflow = Margin{}; },
         both,
         {800, 600, {}}},
        {"overflow on the monitor holding x, y, in its logical pixels",
         [](WindowConfig& c) {
             c.width = 2000;
             c.height = 1200;
             c.x = 2000;
             c.y = 100;
             c.prevent_overflow = Margin{};
         },
         both,
         {1920, 1050, Point{2000, 100}}},
        {"centre truncates each half toward zero",
         [](WindowConfig& c) {
             // (1920 - 801) / 2 = 559.5 becomes 559. (1048 - 601) / 2 = 223.5 becomes 223, plus
             // the panel's 32 gives 255.
             c.width = 801;
             c.height = 601;
             c.center = true;
         },
         both,
         {801, 601, Point{559, 255}}},
        {"centre in physical pixels, then back to logical at scale 2",
         [](WindowConfig& c) {
             // The configured position only selects the monitor here; centring then replaces it.
             c.width = 1001;
             c.height = 501;
             c.x = 2000;
             c.y = 100;
             c.center = true;
         },
         // left 1920 + (3840 - 2002) / 2 = 2839, top (2100 - 1002) / 2 = 549, halved.
         both,
         {1001, 501, Point{1419.5, 274.5}}},
        {"centre alone does not shrink; a negative half truncates toward zero",
         [](WindowConfig& c) {
             // (1920 - 2001) / 2 = -40.5 becomes -40, where rounding down would give -41.
             c.width = 2001;
             c.center = true;
         },
         both,
         {2001, 600, Point{-40, 256}}},
        {"x, y without centre: placed there",
         [](WindowConfig& c) {
             c.x = 100;
             c.y = 200;
         },
         both,
         {800, 600, Point{100, 200}}},
        {"x without y: system placement", [](WindowConfig& c) { c.x = 100; }, both, {800, 600, {}}},
        {"x without y and centre: centred on the primary as if neither were given",
         [](WindowConfig& c) {
             c.x = 5000;
             c.center = true;
         },
         both,
         {800, 600, Point{560, 256}}},
        {"a position on no monitor: overflow and centre skipped",
         [](WindowConfig& c) {
             // The size limits do not depend on a monitor, so the width still rises from 3000 to
             // the minimum of 3100.
             c.width = 3000;
             c.min_width = 3100;
             c.x = -5000;
             c.y = -5000;
             c.center = true;
             c.prevent_overflow = Margin{};
         },
         both,
         {3100, 600, Point{-5000, -5000}}},
        {"no primary marked: the first monitor is the target",
         [](WindowConfig& c) { c.center = true; },
         {kHiDpi},
         {800, 600, Point{1520, 225}}},
        {"no monitors at all: limits only",
         [](WindowConfig& c) {
             // With nothing to fit into or centre on, the width stays 5000 and the position stays
             // empty.
             c.center = true;
             c.prevent_overflow = Margin{};
             c.width = 5000;
         },
         {},
         {5000, 600, {}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // A fresh configuration for each row, so no setting leaks into the next one.
        WindowConfig config;
        t.configure(config);
        const InitialGeometry g = initial_geometry(config, t.monitors);
        EXPECT_EQ(g.width, t.expected.width);
        EXPECT_EQ(g.height, t.expected.height);
        EXPECT_EQ(g.position, t.expected.position);
    }
}

}  // namespace
}  // namespace brintle::config
