// Glob matching for grant patterns (window and web view labels, remote URLs):
// `*` matches any run of characters, `?` exactly one, everything else itself.
#pragma once

#include <string_view>

namespace brintle::bridge {

// Matches the whole text, byte by byte and case-sensitively; there is no escape.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace brintle::bridge
