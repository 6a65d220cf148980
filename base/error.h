// The error value every fallible operation returns: a text for people and a
// diagnostic rendering (kind and details) for fatal-stop reports.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brintle::base {

// What failed; its name leads the diagnostic rendering.
enum class ErrorKind {
    AppUrl,
    Event,
    Json,
    Message,
    Os,
    Platform,
    Proxy,
    SchemeRequest,
    SemVer,
    UrlParse,
    Window,
    WindowConfig,
    Z85,
};

// "UrlParse" for ErrorKind::UrlParse.
std::string_view kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Os;
    std::string message;  // human-readable text

    Error() = default;
    Error(ErrorKind k, std::string m) : kind(k), message(std::move(m)) {}

    const std::string& text() const { return message; }
    // e.g. UrlParse("invalid port number")
    std::string diagnostic() const;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected<Error>(Error(kind, std::move(message)));
}

}  // namespace brintle::base
