#include "base/error.h"

#include <nlohmann/json.hpp>

namespace brintle::base {

std::string Error::diagnostic() const {
    // The message is quoted as a JSON string so control characters stay visible in reports.
    return kind + "(" + nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace brintle::base
