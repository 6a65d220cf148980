#include "src/default_icon.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace brintle::shell {
namespace {

constexpr std::uint32_t kSide = 32;

// Drawn by tools/make_icons.py, the same pixels as icons/32x32.png.
constexpr auto kPixels = std::to_array<std::uint8_t>({
#include "src/default_icon_pixels.inc"
});
// A short or long generated file must not compile into a wrong-sized icon.
static_assert(kPixels.size() == std::size_t{kSide} * kSide * 4);

}  // namespace

Image default_window_icon() { return {.width = kSide, .height = kSide, .rgba = kPixels}; }

}  // namespace brintle::shell
