// The app-asset scheme: the program's own web content at host "localhost".
// The asset table is empty here, so every request fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/web_request.h"

namespace brintle::bridge {

using AssetLookup = std::function<std::optional<std::vector<uint8_t>>(std::string_view path)>;

// The asset path a request URL names: no query or fragment, no scheme and
// host, one trailing "/" less, percent-decoded; the root is "index.html".
std::string asset_path(std::string_view url);

// What `Access-Control-Allow-Origin` carries for a web view started at
// start_url: scheme://host[:port], or "null" without a host or for data:.
std::string window_origin(std::string_view start_url);

// The path, then path.html, path/index.html and index.html; 500
// "asset not found: <path>" when none is in the table.
base::SchemeResponse asset_reply(std::string_view url, const AssetLookup& lookup, std::string_view window_origin);

}  // namespace brintle::bridge
