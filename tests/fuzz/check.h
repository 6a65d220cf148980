// What the fuzz targets share: a failed property stops the run, and the
// nesting depth of a parsed JSON value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace brintle::fuzz {

inline void require(bool ok) {
    if (!ok) std::abort();
}

inline std::size_t depth(const nlohmann::json& value) {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
}

}  // namespace brintle::fuzz
