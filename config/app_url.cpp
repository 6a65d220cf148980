/*
 * Parses the web app's address and then narrows it by scheme, port and remaining parts, returning
 * the first failure.
 */
#include "config/app_url.h"

namespace brintle::config {

namespace {
bool is_loopback(const std::string& host) { return host == "localhost" || host == "[::1]" || host.starts_with("127."); }
}  // namespace

base::Result<base::Url> parse_app_url(std::string_view text) {
    auto url = base::parse_url(text);
    if (!url) return url;
    const bool loopback = is_loopback(url->hostname());
    if (url->scheme() != "https" && !(loopback && url->scheme() == "http"))
        return base::fail(base::ErrorKind::AppUrl,
                          "the web app must be served over https (http only on a loopback host)");
    if (url->port() && !loopback) return base::fail(base::ErrorKind::AppUrl, "only a loopback host may name a port");
    // The path must match exactly, so "/app" without its final slash is refused.
    if (url->pathname() != "/app/" || url->query() || url->fragment() || !url->username().empty() ||
        !url->password().empty())
        return base::fail(base::ErrorKind::AppUrl, "the web app's address must be <scheme>://<host>/app/");
    return url;
}

}  // namespace brintle::config
