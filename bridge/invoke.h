// One call from a page, as either transport hands it to the dispatch, and
// the one answer it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/web_request.h"
#include "base/unique_function.h"

namespace brintle::bridge {

// The largest body either transport takes from a page.
inline constexpr std::size_t kMaxBodyBytes = base::kMaxRequestBody;

using Bytes = std::vector<uint8_t>;
using InvokeBody = std::variant<nlohmann::json, Bytes>;

struct InvokeRequest {
    std::string command;  // as sent; percent-decoded on the scheme transport
    uint32_t callback = 0;
    uint32_t error = 0;
    // The scheme transport's Origin header, or the URL of the page that posted the message.
    std::string url;
    InvokeBody body = nlohmann::json::object();
    base::HeaderList headers;
    std::string invoke_key;
};

// The value of the first header of that name (names compare without case).
std::optional<std::string_view> find_header(const base::HeaderList& headers, std::string_view name);

namespace reply {
struct Json {
    std::string text;
};  // success, JSON text
struct Raw {
    Bytes bytes;
};  // success, raw bytes
struct Failure {
    nlohmann::json value;
};
}  // namespace reply
using InvokeResponse = std::variant<reply::Json, reply::Raw, reply::Failure>;

// Writes the answer of one call; whoever holds it answers, at most once.
using InvokeResponder = base::UniqueFunction<void(InvokeResponse)>;

// The web view a call came from, and its window.
struct CallSite {
    std::string window_label;
    std::string webview_label;
};

}  // namespace brintle::bridge
