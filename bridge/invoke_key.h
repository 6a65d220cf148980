// The per-run secret every bridge call presents, and the transport script
// built with it. Drawn once when the application builder is made and then
// only moved: the bridge alone reads the text.
#pragma once

#include <cstddef>
#include <string>

#include "base/entropy.h"
#include "base/error.h"

namespace brintle::bridge {

class Bridge;

class InvokeKey {
public:
    // 16 bytes from `entropy`, written as 20 Z85 characters.
    static base::Result<InvokeKey> draw(base::EntropySource& entropy);
    // A key of the caller's choosing, for tests that speak for a page.
    static InvokeKey from_text(std::string key);

    std::size_t size() const { return m_key.size(); }

private:
    friend class Bridge;
    explicit InvokeKey(std::string key);

    std::string m_key;
    // Built once with the key; the key is in no other script.
    std::string m_transport;
};

}  // namespace brintle::bridge
