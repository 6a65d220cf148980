/*
 * Turns a request URL for app content into a table path, tries several names for it and builds the
 * reply with a status, headers and bytes. asset_reply drives this: asset_path gives the base name,
 * the caller's lookup supplies the bytes, and media_type_for judges the name that matched.
 * window_origin works separately, deriving from a start URL the string for the origin header.
 */
#include "bridge/asset_scheme.h"

#include <array>
#include <utility>

#include "base/percent.h"
#include "base/url.h"
#include "bridge/names.h"

namespace brintle::bridge {

namespace {

// Matching is case-sensitive, so "a.PNG" gets the octet-stream default.
std::string_view media_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [ext, type] : kTypes)
        if (path.ends_with(ext)) return type;
    return "application/octet-stream";
}

}  // namespace

std::string asset_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::string prefix = std::string(names::kAssetScheme) + "://localhost";
    // The next character must be "/" or the end; otherwise "localhost:80/a" would leave ":80/a" as
    // the path. Such a URL takes the branch below, which yields "/a".
    if (url.starts_with(prefix) && (url.size() == prefix.size() || url[prefix.size()] == '/')) {
        url.remove_prefix(prefix.size());
    } else {
        // Another host, or none: the path alone, from the first "/" after the authority.
        const auto scheme_end = url.find("://");
        const auto slash = url.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
        url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    }
    if (url.ends_with('/')) url.remove_suffix(1);
    // Decoding comes after the cut at "?" or "#", so an encoded "%3F" stays part of the file name.
    std::string path = base::percent_decode_utf8(url);
    if (path.empty()) return "index.html";
    // The path starts with the "/" kept above; dropping it cuts no character.
    return path.substr(1);
}

std::string window_origin(std::string_view start_url) {
    auto url = base::parse_url(start_url);
    if (!url || url->scheme() == "data" || !url->has_host() || url->hostname().empty()) return "null";
    std::string origin = url->scheme() + "://" + url->hostname();
    if (url->port()) origin += ":" + std::to_string(*url->port());
    return origin;
}

base::SchemeResponse asset_reply(std::string_view url, const AssetLookup& lookup, std::string_view origin) {
    const std::string path = asset_path(url);
    // For "docs" the order is "docs", "docs.html", "docs/index.html", "index.html". The last entry
    // answers unknown paths with the main page and status 200, so the 500 below needs that page to
    // be missing too, or an empty lookup.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    for (const std::string& candidate : candidates) {
        if (auto bytes = lookup ? lookup(candidate) : std::nullopt) {
            return {200,
                    {{"Content-Type", std::string(media_type_for(candidate))},
                     {"Access-Control-Allow-Origin", std::string(origin)}},
                    std::move(*bytes)};
        }
    }
    const std::string text = "asset not found: " + path;
    return {500,
            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(origin)}},
            std::vector<uint8_t>(text.begin(), text.end())};
}

}  // namespace brintle::bridge
