// Arbitrary bytes through the Z85 encoder: a whole number of 4-byte groups
// encodes to 5 alphabet characters each and decodes back to the same bytes;
// any other length is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/z85.h"

namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = brintle::base::z85_encode(std::span(data, size));
    if (size % 4 != 0) {
        if (text) std::abort();
        return 0;
    }
    if (!text || text->size() != size / 4 * 5) std::abort();
    // Decode by the standard's own arithmetic, independent of the encoder.
    for (std::size_t group = 0; group < size / 4; ++group) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const auto digit = kAlphabet.find((*text)[group * 5 + k]);
            if (digit == std::string_view::npos) std::abort();
            value = value * 85 + digit;
        }
        if (value > 0xFFFFFFFFu) std::abort();
        for (std::size_t k = 0; k < 4; ++k)
            if (data[group * 4 + k] != static_cast<std::uint8_t>(value >> (24 - 8 * k))) std::abort();
    }
    return 0;
}
