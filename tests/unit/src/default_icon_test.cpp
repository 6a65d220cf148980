#include "src/default_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace brintle::shell {
namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(DefaultWindowIcon, Is32By32RgbaOverStaticData) {
    const Image icon = default_window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // A view of the same read-only bytes every time, not a fresh copy.
    EXPECT_EQ(default_window_icon().rgba.data(), icon.rgba.data());
}

TEST(DefaultWindowIcon, ShowsVioletRoundedSquareWithWhiteEmblem) {
    const Image icon = default_window_icon();
    ASSERT_EQ(icon.rgba.size(), 4096u);

    // The 3-pixel margin and the rounded corners are transparent.
    for (std::uint32_t i = 0; i < 32; ++i) {
        for (std::uint32_t m : {0u, 1u, 2u, 29u, 30u, 31u}) {
            EXPECT_EQ(pixel(icon, i, m)[3], 0) << i << "," << m;
            EXPECT_EQ(pixel(icon, m, i)[3], 0) << m << "," << i;
        }
    }
    EXPECT_EQ(pixel(icon, 3, 3)[3], 0);

    // Corners fade through partly transparent pixels.
    int partial = 0;
    for (std::uint32_t y = 3; y < 9; ++y) {
        for (std::uint32_t x = 3; x < 9; ++x) {
            const int alpha = pixel(icon, x, y)[3];
            partial += alpha > 0 && alpha < 255 ? 1 : 0;
        }
    }
    EXPECT_GE(partial, 3);

    // Violet at the top, darker violet at the bottom.
    const auto near = [](Rgba got, Rgba want) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (got[c] < want[c] - 6 || got[c] > want[c] + 6) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(pixel(icon, 16, 4), {80, 54, 200, 255}));
    EXPECT_TRUE(near(pixel(icon, 16, 27), {58, 36, 167, 255}));
    for (std::uint32_t y = 4; y < 27; ++y) {
        EXPECT_GE(pixel(icon, 4, y)[2], pixel(icon, 4, y + 1)[2]) << y;
    }

    // A solid white emblem in the middle.
    int white = 0;
    for (std::uint32_t y = 8; y < 24; ++y) {
        for (std::uint32_t x = 8; x < 24; ++x) {
            white += pixel(icon, x, y) == Rgba{255, 255, 255, 255} ? 1 : 0;
        }
    }
    EXPECT_GE(white, 40);
}

}  // namespace
}  // namespace brintle::shell
