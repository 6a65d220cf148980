// The remote web app's URL, a build setting; each executable compiles its own.
#include <string_view>

namespace brintle {
extern const std::string_view kAppUrl;
const std::string_view kAppUrl = BRINTLE_APP_URL;
}  // namespace brintle
