/*
 * Decides whether a label may be used for a new window and builds the errors for failed window and
 * web view creation. check_new_window tests the characters first and consults label_taken only for
 * a well-formed label. The errors share one kind, and all but the one for a taken label begin with
 * kRuntime.
 */
#include "config/window_label.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace brintle::config {
namespace {

constexpr base::ErrorKind kKind = base::ErrorKind::Window;
constexpr std::string_view kRuntime = "runtime error: ";

// Letters of any script pass, while a space or a dot does not.
bool is_label_character(UChar32 c) {
    if (c == '-' || c == '/' || c == ':' || c == '_') return true;
    // Letters are the Alphabetic property; numbers the Nd, Nl and No categories.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

}  // namespace

// An empty label passes, since the loop finds nothing to refuse.
bool is_valid_label(std::string_view label) {
    if (label.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
    const auto length = static_cast<std::int32_t>(label.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT makes c negative on ill-formed UTF-8, which refuses the label.
        if (c < 0 || !is_label_character(c)) return false;
    }
    return true;
}

base::Error invalid_label_error() {
    return {kKind,
            std::string(kRuntime) + "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."};
}

base::Error window_creation_error() { return {kKind, std::string(kRuntime) + "failed to create window"}; }

base::Error webview_creation_error(std::string_view engine_error) {
    return {kKind, std::string(kRuntime) + "failed to create webview: " + std::string(engine_error)};
}

base::Error label_taken_error(std::string_view label) {
    return {kKind, "a window with label `" + std::string(label) + "` already exists"};
}

std::string setup_failure_message(const base::Error& cause) { return "Failed to setup app: " + cause.text(); }

base::Result<void> check_new_window(std::string_view label, const std::function<bool(std::string_view)>& label_taken) {
    if (!is_valid_label(label)) return std::unexpected(invalid_label_error());
    // The predicate must hold a callable, as calling an empty std::function throws.
    if (label_taken(label)) return std::unexpected(label_taken_error(label));
    return {};
}

}  // namespace brintle::config
