#include <gtest/gtest.h>

#include <array>

#include "base/semver.h"
#include "base/z85.h"

namespace brintle::base {
namespace {

TEST(Z85, EncodesTheStandardVector) {
    const std::array<uint8_t, 8> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello).value(), "HelloWorld");
    const std::array<uint8_t, 16> extremes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(z85_encode(extremes).value(), "00000%nSc000000%nSc0");
    EXPECT_FALSE(z85_encode(std::span(hello).first(5)).has_value());
}

TEST(SemVer, PrecedenceFollowsTheStandardsExamples) {
    // Each is lower than the next.
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                           "2.1.0",       "2.1.1"};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
        EXPECT_LT(parse_semver(chain[i]).value(), parse_semver(chain[i + 1]).value());
    }
    EXPECT_EQ(parse_semver("1.0.0+20130313144700").value(), parse_semver("1.0.0+exp.sha.5114f85").value());
}

TEST(SemVer, ParsesTheVersionText) {
    SemVer v = parse_semver("1.0.0").value();
    EXPECT_EQ(v, (SemVer{1, 0, 0, {}, {}}));
    EXPECT_TRUE(v.pre.empty());
    EXPECT_EQ(v.to_string(), "1.0.0");
    SemVer full = parse_semver("1.0.0-alpha.1+001").value();
    EXPECT_EQ(full.pre, (std::vector<std::string>{"alpha", "1"}));
    EXPECT_EQ(full.build, (std::vector<std::string>{"001"}));
    EXPECT_EQ(full.to_string(), "1.0.0-alpha.1+001");
    EXPECT_EQ(parse_semver("18446744073709551615.0.0").value().major, UINT64_MAX);
}

TEST(SemVer, RefusesMalformedVersions) {
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+",
                            "1.0.0-a_b", "v1.0.0", " 1.0.0", "1.0.x", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(bad);
        auto r = parse_semver(bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ErrorKind::SemVer);
    }
}

}  // namespace
}  // namespace brintle::base
