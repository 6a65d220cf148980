// How answers reach the page: the ipc scheme's replies, and the scripts the
// message transport evaluates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/web_request.h"
#include "bridge/invoke.h"

namespace brintle::bridge {

// Scheme transport.
base::SchemeResponse preflight_reply();
base::SchemeResponse method_not_allowed_reply();
// 500 with a plain-text body: a failed parse, or no such web view.
base::SchemeResponse server_error_reply(std::string_view text);
base::SchemeResponse scheme_reply(InvokeResponse response);

// Message transport: the script that hands the answer to the page's callback.
std::string run_callback_script(uint32_t callback, uint32_t error, const InvokeResponse& response);
// "console.error(<text as a JSON string>)".
std::string console_error_script(std::string_view text);

// JSON text longer than this that opens an object or array goes to the page
// as JSON.parse of a string literal, which the engine reads faster than the
// same value written as script.
inline constexpr std::size_t kJsonParseThreshold = 10240;

}  // namespace brintle::bridge
