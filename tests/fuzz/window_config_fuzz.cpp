// Arbitrary text through the window-record parser: it must answer with a
// record or an error, never crash, and agree with the object form whenever
// the text holds no repeated key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/window_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = brintle::config::parse_window_config_text(text);
    if (!from_text) return 0;
    // Accepted text has unique keys, so the parsed object must give the same record.
    const auto object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto from_object = brintle::config::parse_window_config(object);
    if (!from_object || !(*from_object == *from_text)) std::abort();
    return 0;
}
