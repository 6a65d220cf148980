// A string posted to the "ipc" message handler read into a call: the JSON of
// {cmd, callback, error, payload, options, <invoke-key field>}.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "bridge/invoke.h"

namespace brintle::bridge {

// Errors are of kind "Message", with the page-visible text "JSON error: ...".
// frame_url becomes the call's url.
base::Result<InvokeRequest> parse_message(std::string_view body, std::string frame_url);

}  // namespace brintle::bridge
