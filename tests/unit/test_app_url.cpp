// The remote web app's URL for test builds of the context.
#include <string_view>

namespace brintle {
extern const std::string_view kAppUrl;
const std::string_view kAppUrl = "http://127.0.0.1:47613/app/";
}  // namespace brintle
