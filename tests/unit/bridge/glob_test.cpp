#include "bridge/glob.h"

#include <string>

#include <gtest/gtest.h>

namespace brintle::bridge {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(GlobMatch, WholeTextCaseSensitive) {
    const GlobCase cases[] = {
        {"", "", true},
        {"", "a", false},
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"**", "x", true},
        {"?", "", false},
        {"?", "*", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"dialog-*", "dialog-", true},
        {"dialog-*", "dialog-about", true},
        {"dialog-*", "xdialog-about", false},
        {"*ab", "aab", true},  // needs a retry after the first try at the star
        {"a*bc", "abcbc", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"a*", "ba", false},
        {"a*", "a*", true},        // a star in the text is just a character
        {"a\\*", "a\\xyz", true},  // no escapes: the backslash is literal
        {"https://app.example/*", "https://app.example/app/", true},
        {"https://app.example/*", "https://app.example.evil/app/", false},
        {"https://app.example/*", "http://app.example/app/", false},
        {"https://app.example/*", "https://APP.example/app/", false},
    };
    for (const GlobCase& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << "pattern '" << c.pattern << "' text '" << c.text << "'";
    }
}

TEST(GlobMatch, ManyStarsStayFast) {
    // A naive recursive matcher takes exponential time on this.
    const std::string text(200, 'a');
    EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
}  // namespace brintle::bridge
