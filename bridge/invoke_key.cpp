#include "bridge/invoke_key.h"

#include <array>
#include <cstdint>

#include "base/z85.h"
#include "bridge/scripts.h"

namespace brintle::bridge {

InvokeKey::InvokeKey(std::string key) : m_key(std::move(key)), m_transport(transport_script(m_key)) {}

base::Result<InvokeKey> InvokeKey::draw(base::EntropySource& entropy) {
    std::array<uint8_t, 16> bytes{};
    if (auto r = entropy.fill(bytes); !r) return std::unexpected(r.error());
    auto key = base::z85_encode(bytes);
    if (!key) return std::unexpected(key.error());
    return InvokeKey(std::move(*key));
}

InvokeKey InvokeKey::from_text(std::string key) { return InvokeKey(std::move(key)); }

}  // namespace brintle::bridge
