// Arbitrary request URLs through the app-asset scheme. The path is UTF-8, the
// lookups follow the fixed order, and the failure names the
// same path; the window origin of any text is "null" or scheme://host[:port].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/check.h"
#include "base/percent.h"
#include "bridge/asset_scheme.h"
#include "bridge/names.h"

namespace {

using namespace brintle;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const std::string& url :
         {std::string(input), std::string(bridge::names::kAssetScheme) + "://localhost" + std::string(input)}) {
        const std::string path = bridge::asset_path(url);
        require(base::utf8_lossy(path) == path);

        std::vector<std::string> asked;
        const auto reply = bridge::asset_reply(
            url,
            [&](std::string_view p) {
                asked.emplace_back(p);
                return std::nullopt;
            },
            "null");
        require(reply.status == 500);
        require(asked == std::vector<std::string>{path, path + ".html", path + "/index.html", "index.html"});
        const std::string body(reply.body.begin(), reply.body.end());
        require(body == "asset not found: " + path);
    }

    const std::string origin = bridge::window_origin(input);
    if (origin != "null") {
        const auto sep = origin.find("://");
        require(sep != std::string::npos && sep > 0);
        require(origin.find_first_of("/?#", sep + 3) == std::string::npos);
    }
    return 0;
}
