// The error value every fallible operation returns: a text for people and a
// diagnostic rendering (kind and details) for fatal-stop reports.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace brintle::base {

struct Error {
    std::string kind;     // short type-like tag, e.g. "UrlParse"
    std::string message;  // human-readable text

    Error() = default;
    Error(std::string k, std::string m) : kind(std::move(k)), message(std::move(m)) {}

    const std::string& text() const { return message; }
    // e.g. UrlParse("invalid port number")
    std::string diagnostic() const;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string kind, std::string message) {
    return std::unexpected<Error>(Error(std::move(kind), std::move(message)));
}

}  // namespace brintle::base
