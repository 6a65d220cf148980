// Z85 (ZeroMQ RFC 32) encoding: 4 bytes become 5 printable characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace brintle::base {

// The input length must be a multiple of 4.
Result<std::string> z85_encode(std::span<const uint8_t> bytes);

}  // namespace brintle::base
