#include "shell/builder.h"

#include <array>

#include "base/z85.h"
#include "bridge/scripts.h"

namespace brintle::shell {

base::Result<AppBuilder> create_default_builder(base::EntropySource& entropy) {
    std::array<uint8_t, 16> bytes{};
    if (auto r = entropy.fill(bytes); !r) return std::unexpected(r.error());
    auto key = base::z85_encode(bytes);
    if (!key) return std::unexpected(key.error());
    AppBuilder b;
    b.invoke_key = std::move(*key);
    b.transport_script = bridge::transport_script(b.invoke_key);
    return b;
}

}  // namespace brintle::shell
