/*
 * Draws the invoke key and returns a builder with the other defaults; a failed draw returns its
 * error.
 */
#include "shell/builder.h"

namespace brintle::shell {

base::Result<AppBuilder> create_default_builder(base::EntropySource& entropy) {
    auto key = bridge::InvokeKey::draw(entropy);
    if (!key) return std::unexpected(key.error());
    return AppBuilder{.invoke_key = std::move(*key)};
}

}  // namespace brintle::shell
