/*
 * Turns bytes into printable text, five characters for every four bytes, and refuses uneven
 * lengths rather than padding them.
 */
#include "base/z85.h"

namespace brintle::base {

namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

Result<std::string> z85_encode(std::span<const uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return fail(base::ErrorKind::Z85, "input length must be a multiple of 4");
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) |
                         uint32_t{bytes[i + 3]};
        char chunk[5];
        // Remainders give the lowest digit first, so the chunk fills from its end: bytes 0, 0, 0,
        // 86 become "00011". Five digits suffice because 85^5 exceeds 2^32.
        for (int k = 4; k >= 0; --k) {
            chunk[k] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(chunk, 5);
    }
    return out;
}

}  // namespace brintle::base
