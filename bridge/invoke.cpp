#include "bridge/invoke.h"

#include <algorithm>

namespace brintle::bridge {

namespace {
bool same_name(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}
}  // namespace

std::optional<std::string_view> find_header(const base::HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return std::string_view(v);
    return std::nullopt;
}

}  // namespace brintle::bridge
