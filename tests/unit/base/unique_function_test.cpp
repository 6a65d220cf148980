#include "base/unique_function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace brintle::base {
namespace {

// What the shell relies on: a callable that owns a move-only value, moves
// with it, passes references through, and reports whether it holds anything.
TEST(UniqueFunction, OwnsMoveOnlyStateAndPassesReferencesThrough) {
    auto owned = std::make_unique<std::string>("answer");
    UniqueFunction<std::string(std::string&, int)> f = [p = std::move(owned)](std::string& out, int n) {
        out += *p;
        return std::to_string(n);
    };
    UniqueFunction<std::string(std::string&, int)> moved = std::move(f);
    EXPECT_FALSE(f);  // moved-from is empty
    ASSERT_TRUE(moved);
    std::string out = "the ";
    EXPECT_EQ(moved(out, 42), "42");
    EXPECT_EQ(out, "the answer");
}

TEST(UniqueFunction, EmptyFromNothingOrANullPointer) {
    EXPECT_FALSE(UniqueFunction<void()>());
    EXPECT_FALSE(UniqueFunction<void()>(nullptr));
    void (*none)() = nullptr;
    EXPECT_FALSE(UniqueFunction<void()>(none));
}

TEST(UniqueFunction, ReleasesWhatItOwnsWhenDestroyedOrReplaced) {
    auto shared = std::make_shared<int>(1);
    UniqueFunction<void()> f = [s = shared] {};
    EXPECT_EQ(shared.use_count(), 2);
    f = nullptr;
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace brintle::base
