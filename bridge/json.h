// JSON from pages, parsed with a bound on nesting: the library's writer,
// comparison and copy recurse, so a value nested past the bound is never built.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace brintle::bridge {

inline constexpr std::size_t kMaxJsonDepth = 128;

// The parser's own description on failure (error kind "Json"), a nesting
// error when arrays and objects go deeper than kMaxJsonDepth, or an error for
// a raw NUL byte anywhere in the text.
base::Result<nlohmann::json> parse_json(std::string_view text);

// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown on.
std::string dump_json(const nlohmann::json& value);

}  // namespace brintle::bridge
