// The remote web app's URL that test builds of the context use.
#pragma once

#include <string_view>

namespace brintle::test {

inline constexpr std::string_view kTestAppUrl = "http://127.0.0.1:47613/app/";

}  // namespace brintle::test
