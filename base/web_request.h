// A request to one of the program's custom URL schemes and its answer, as
// plain data: the toolkit produces them and the bridge consumes them, so they
// belong to neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brintle::base {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The largest body a page may send the program, by either way of calling it.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

struct SchemeRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    // Whole, or cut one byte past kMaxRequestBody: the receiver refuses it
    // with an answer of its own, which a failed request would not give.
    std::vector<uint8_t> body;
    std::string webview_label;  // the web view that issued it
};

struct SchemeResponse {
    uint16_t status = 200;
    HeaderList headers;
    std::vector<uint8_t> body;
};

// Answers one scheme request at most once; dropping it unanswered leaves the
// page's request pending.
class SchemeResponder {
public:
    virtual ~SchemeResponder() = default;
    virtual void respond(SchemeResponse response) = 0;
};

}  // namespace brintle::base
