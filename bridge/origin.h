// Where a bridge call comes from: a local page, or a remote page with its URL.
// classify_origin is the one rule that decides it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/url.h"

namespace brintle::bridge {

struct CallOrigin {
    enum class Kind { Local, Remote };

    Kind kind = Kind::Local;
    std::string url;  // the remote page's full URL (href); empty when local

    static CallOrigin local() { return {}; }
    static CallOrigin remote(std::string page_url) { return {Kind::Remote, std::move(page_url)}; }
    bool operator==(const CallOrigin&) const = default;
};

// Local when the URL is the app-asset scheme's own address (host
// "localhost"), or has the frontend's scheme, host and port (an omitted port
// equals the scheme's default); every other URL, an unparsable one
// included, is remote. The program registers no scheme of its own that
// would count as local besides these.
CallOrigin classify_origin(std::string_view url, const base::Url& frontend);

}  // namespace brintle::bridge
