// A parsed URL as browsers parse it (absolute, or relative to a base), with the
// component getters pages see and the origin used for access decisions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brintle::base {

namespace detail {
class UrlParser;
}

// The (scheme, host, port) tuple, or an opaque origin that equals nothing else.
struct Origin {
    bool is_opaque = true;
    std::string scheme;
    std::string host;                   // serialised host
    std::optional<std::uint16_t> port;  // absent when it is the scheme's default

    // "https://example.com:8080", or "null" when opaque.
    std::string serialize() const;
};

class Url {
public:
    // The whole URL in its normal form.
    std::string href() const;

    // Without the trailing ':'; always lowercase.
    const std::string& scheme() const { return m_scheme; }
    bool is_special() const;
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    bool has_host() const { return m_host.has_value(); }
    // The serialised host alone ("" when there is none); IPv6 in brackets.
    std::string hostname() const;
    // Explicit, non-default port; absent when omitted or equal to the default.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The port, or the scheme's default when omitted (absent if it has none).
    std::optional<std::uint16_t> port_or_default() const;
    // Path as serialised: "/a/b", or the opaque path of e.g. "mailto:x".
    std::string pathname() const;
    bool has_opaque_path() const { return m_opaque_path; }
    // Raw components without their '?' / '#' prefix; absent when not given.
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // The getters of the page-facing URL object.
    std::string protocol() const { return m_scheme + ":"; }
    std::string host() const;  // hostname plus ":port" when a port is set
    std::string port_string() const;
    std::string search() const;  // "?q" or "" when absent or empty
    std::string hash() const;    // "#f" or "" when absent or empty

    Origin origin() const;

private:
    friend class detail::UrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    bool m_opaque_path = false;
    std::vector<std::string> m_path;  // one item holding the whole path when opaque
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// Parses input (UTF-8) on its own or against base. Errors are of kind "UrlParse".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// parse_url without a base, for text that comes again and again (every call
// from a page carries the page's origin): the results for a few texts are
// kept per thread. The reference stays valid until the next call on that
// thread.
const Result<Url>& parse_url_again(std::string_view input);

// Same scheme, host and port, where an omitted port equals the scheme's default.
// Opaque origins are never the same as anything.
bool same_origin(const Url& a, const Url& b);

// 80, 443, 21 for the special schemes that have one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace brintle::base
