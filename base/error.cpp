/*
 * Turns an Error into the text that fatal reports show: the kind's name from kind_name(), then the
 * message in parentheses.
 */
#include "base/error.h"

#include <nlohmann/json.hpp>

namespace brintle::base {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::AppUrl:
            return "AppUrl";
        case ErrorKind::Event:
            return "Event";
        case ErrorKind::Json:
            return "Json";
        case ErrorKind::Message:
            return "Message";
        case ErrorKind::Os:
            return "Os";
        case ErrorKind::Platform:
            return "Platform";
        case ErrorKind::Proxy:
            return "Proxy";
        case ErrorKind::SchemeRequest:
            return "SchemeRequest";
        case ErrorKind::SemVer:
            return "SemVer";
        case ErrorKind::UrlParse:
            return "UrlParse";
        case ErrorKind::Window:
            return "Window";
        case ErrorKind::WindowConfig:
            return "WindowConfig";
        case ErrorKind::Z85:
            return "Z85";
    }
    // Reached for a value outside the enumerators. Leaving out a default label lets the compiler
    // warn when a new kind has no case.
    return "Error";
}

// The replace handler turns invalid UTF-8 in the message into U+FFFD; the library's default would
// throw while the report is being built.
std::string Error::diagnostic() const {
    // The message is quoted as a JSON string so control characters stay visible in reports.
    return std::string(kind_name(kind)) + "(" +
           nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace brintle::base
