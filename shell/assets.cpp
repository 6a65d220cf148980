/*
 * Picks a web view's first URL and serves files and hashes from the in-memory table. Files stay
 * compressed there, and each get decompresses afresh, so callers own the result.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <memory>

#include "bridge/names.h"

namespace brintle::shell {

std::string start_url(const config::WebviewUrl& url) {
    if (auto* e = std::get_if<config::ExternalUrl>(&url)) return e->url;
    if (auto* c = std::get_if<config::CustomSchemeUrl>(&url)) return c->url;
    // The path is appended as it is: "index.html" becomes "localhost/index.html" after the scheme,
    // and a leading slash would be doubled.
    return std::string(bridge::names::kAssetScheme) + "://localhost/" + std::get<config::AppPath>(url).path;
}

namespace {
// Decodes in 16384-byte chunks, so the output size need not be known beforehand.
std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> in) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::vector<uint8_t> out;
    size_t avail_in = in.size();
    const uint8_t* next_in = in.data();
    uint8_t chunk[16384];
    while (true) {
        size_t avail_out = sizeof chunk;
        uint8_t* next_out = chunk;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), chunk, next_out);
        // Input left over after the end of the stream counts as failure, not as a shorter file.
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // error, or the input ended early
    }
}
}  // namespace

std::optional<std::vector<uint8_t>> EmbeddedAssets::get(std::string_view path) const {
    auto it = m_record.files.find(path);
    if (it == m_record.files.end()) return std::nullopt;
    return brotli_decode(it->second);
}

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> EmbeddedAssets::iter() const {
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
    // The spans show the compressed bytes and point into the table, so they must not outlive it.
    for (const auto& [path, bytes] : m_record.files) out.emplace_back(path, bytes);
    return out;
}

std::vector<CspHash> EmbeddedAssets::csp_hashes(std::string_view page) const {
    std::vector<CspHash> out = m_record.global_hashes;
    // A page without an entry gets the global hashes alone.
    if (auto it = m_record.page_hashes.find(page); it != m_record.page_hashes.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

}  // namespace brintle::shell
