// A POST to the ipc scheme read into a call: the checks in their fixed
// order, the first failing one giving the 500 text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/web_request.h"
#include "bridge/invoke.h"

namespace brintle::bridge {

// Errors are of kind "SchemeRequest"; the message is the page-visible text.
base::Result<InvokeRequest> parse_scheme_request(base::SchemeRequest request);

// A header value as text: visible ASCII, space and tab only.
bool is_header_text(std::string_view value);

// "type/subtype" with optional parameters, type and subtype lowercased;
// nothing when the text is not a media type.
struct MediaType {
    std::string essence;  // "application/json"
    std::string text;     // essence and parameters as written: "text/plain; charset=utf-8"
};
std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace brintle::bridge
