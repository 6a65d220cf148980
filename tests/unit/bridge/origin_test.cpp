/*
 * Classifies page URLs against one app URL and checks which count as local. Scheme, host and port
 * must agree, while path, query and fragment are ignored, and the asset scheme counts only with
 * the host localhost. Text that is no usable URL, such as "null" or an empty string, is not local.
 */
#include <gtest/gtest.h>

#include "bridge/origin.h"

namespace brintle::bridge {
namespace {

TEST(CallOrigin, LocalIsTheFrontendsSchemeHostAndPortOrTheAssetScheme) {
    const base::Url app = base::parse_url("https://app.brintle.example/app/").value();
    struct Row {
        const char* url;
        bool local;
    } rows[] = {
        {"https://app.brintle.example/app/", true},
        {"https://app.brintle.example", true},  // an Origin header
        {"https://app.brintle.example/elsewhere?x#y", true},
        {"https://APP.BRINTLE.EXAMPLE:443/", true},
        {"brintle://localhost/index.html", true},
        {"brintle://localhost", true},
        {"brintle://other/index.html", false},
        {"https://app.brintle.example:8443/app/", false},
        {"http://app.brintle.example/app/", false},
        {"https://other.example/app/", false},
        {"https://sub.app.brintle.example/app/", false},
        {"https://app.brintle.example.evil/app/", false},
        {"data:text/html,x", false},
        {"about:blank", false},
        {"null", false},
        {"", false},
    };
    for (const Row& row : rows) {
        // Comparison uses the parsed form: upper-case host letters are folded and 443 is the
        // default port of https, so that row is local, while 8443 is not.
        const CallOrigin origin = classify_origin(row.url, app);
        EXPECT_EQ(origin.kind == CallOrigin::Kind::Local, row.local) << row.url;
    }
    // A remote origin carries the page's URL in its normal form.
    EXPECT_EQ(classify_origin("https://Other.example/a?b", app), CallOrigin::remote("https://other.example/a?b"));
}

}  // namespace
}  // namespace brintle::bridge
