// The table of local web assets: Brotli-compressed files by path, and the
// content-security hashes the build computed for them. The shell reaches it only
// through the four operations of `Assets`, so another kind of table can stand in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/window_config.h"

namespace brintle::shell {

// The URL a web view starts at: the app's own content is served by the
// app-asset scheme at host "localhost".
std::string start_url(const config::WebviewUrl& url);

struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string hash;
    bool operator==(const CspHash&) const = default;
};

struct AssetTableRecord {
    std::map<std::string, std::vector<uint8_t>, std::less<>> files;  // Brotli-compressed
    std::vector<CspHash> global_hashes;
    std::map<std::string, std::vector<CspHash>, std::less<>> page_hashes;
};

class Assets {
public:
    virtual ~Assets() = default;
    virtual void setup() = 0;
    // Decompressed bytes, or nothing when the path is absent or does not decompress.
    virtual std::optional<std::vector<uint8_t>> get(std::string_view path) const = 0;
    virtual std::vector<std::pair<std::string_view, std::span<const uint8_t>>> iter() const = 0;
    // Global hashes, then the page's own.
    virtual std::vector<CspHash> csp_hashes(std::string_view page) const = 0;
};

class EmbeddedAssets final : public Assets {
public:
    explicit EmbeddedAssets(AssetTableRecord record) : m_record(std::move(record)) {}
    void setup() override {}
    std::optional<std::vector<uint8_t>> get(std::string_view path) const override;
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> iter() const override;
    std::vector<CspHash> csp_hashes(std::string_view page) const override;

private:
    AssetTableRecord m_record;
};

}  // namespace brintle::shell
