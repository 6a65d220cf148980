// Fuzz target: the URL parser on arbitrary bytes, alone and against a base.
// A parsed URL must read back to itself: parsing its href gives the same href.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/url.h"

namespace {

void check_round_trip(const brintle::base::Url& url) {
    const std::string href = url.href();
    const auto again = brintle::base::parse_url(href);
    if (!again || again->href() != href) __builtin_trap();
    (void)url.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto url = brintle::base::parse_url(input)) check_round_trip(*url);

    static const auto base = brintle::base::parse_url("https://user:pw@example.com:8080/a/b?q#f");
    if (const auto url = brintle::base::parse_url(input, &*base)) check_round_trip(*url);
    return 0;
}
