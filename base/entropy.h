// The operating system's entropy source, behind an interface so that start-up
// can be shown failing.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace brintle::base {

class EntropySource {
public:
    virtual ~EntropySource() = default;
    virtual Result<void> fill(std::span<uint8_t> out) = 0;
};

// getrandom(2), blocking until the kernel pool is ready.
EntropySource& system_entropy();

}  // namespace brintle::base
