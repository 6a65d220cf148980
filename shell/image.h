// An RGBA image the shell hands to the toolkit: a borrowed view of pixels,
// top row first, 8 bits a channel, rgba.size() == width * height * 4.
#pragma once

#include <cstdint>
#include <span>

namespace brintle::shell {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

}  // namespace brintle::shell
