// Where a bridge call comes from: a local page, or a remote page with its URL.
#pragma once

#include <string>
#include <utility>

namespace brintle::bridge {

struct CallOrigin {
    enum class Kind { Local, Remote };

    Kind kind = Kind::Local;
    std::string url;  // the remote page's full URL (href); empty when local

    static CallOrigin local() { return {}; }
    static CallOrigin remote(std::string page_url) { return {Kind::Remote, std::move(page_url)}; }
};

}  // namespace brintle::bridge
