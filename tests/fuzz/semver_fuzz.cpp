// Arbitrary text through the SemVer parser. An accepted version prints back to
// exactly the text it came from, and precedence between the versions found on
// up to three lines of the input is a total order.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/semver.h"

using brintle::base::SemVer;

namespace {

std::strong_ordering reversed(std::strong_ordering o) {
    return o < 0 ? std::strong_ordering::greater : o > 0 ? std::strong_ordering::less : o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<SemVer> versions;
    for (int line = 0; line < 3; ++line) {
        const auto end = input.find('\n');
        const auto text = input.substr(0, end);
        if (const auto v = brintle::base::parse_semver(text)) {
            if (v->to_string() != text) std::abort();
            if ((*v <=> *v) != 0) std::abort();
            versions.push_back(*v);
        }
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    for (const auto& a : versions)
        for (const auto& b : versions) {
            if ((a <=> b) != reversed(b <=> a)) std::abort();
            for (const auto& c : versions)
                if (a <= b && b <= c && !(a <= c)) std::abort();
        }
    return 0;
}
