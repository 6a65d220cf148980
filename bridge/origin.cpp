#include "bridge/origin.h"

#include "bridge/names.h"

namespace brintle::bridge {

CallOrigin classify_origin(std::string_view url, const base::Url& frontend) {
    const auto& parsed = base::parse_url_again(url);
    if (!parsed) return CallOrigin::remote(std::string(url));
    if (parsed->scheme() == names::kAssetScheme && parsed->hostname() == "localhost") return CallOrigin::local();
    if (base::same_origin(frontend, *parsed)) return CallOrigin::local();
    return CallOrigin::remote(parsed->href());
}

}  // namespace brintle::bridge
