#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace shell {

EmbeddedAssetTable::EmbeddedAssetTable(std::span<const AssetEntry> entries, std::vector<std::string> script_hashes,
                                       std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes)
    : entries_(entries.begin(), entries.end()),
      script_hashes_(std::move(script_hashes)),
      inline_hashes_(std::move(inline_hashes)) {
    std::ranges::sort(entries_, {}, &AssetEntry::path);
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
    const auto it = std::ranges::lower_bound(entries_, path, {}, &AssetEntry::path);
    if (it == entries_.end() || it->path != path) return std::nullopt;
    auto bytes = brotli_decompress(it->stored, it->size);
    if (!bytes || bytes->size() != it->size) return std::nullopt;
    return bytes;
}

std::vector<std::string> EmbeddedAssetTable::hashes(std::string_view page) const {
    std::vector<std::string> out = script_hashes_;
    if (const auto it = inline_hashes_.find(page); it != inline_hashes_.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored, std::size_t size_hint) {
    constexpr std::size_t chunk = 4096;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(std::max(size_hint, stored.size()));
    std::uint8_t in_buf[chunk];
    std::uint8_t out_buf[chunk];
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = in_buf;
    for (;;) {
        if (avail_in == 0 && consumed < stored.size()) {
            avail_in = std::min(chunk, stored.size() - consumed);
            std::copy_n(stored.data() + consumed, avail_in, in_buf);
            consumed += avail_in;
            next_in = in_buf;
        }
        std::size_t avail_out = chunk;
        std::uint8_t* next_out = out_buf;
        const auto result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), out_buf, next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the stream's end mean the entry is not what was stored.
                if (avail_in != 0 || consumed != stored.size()) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (consumed == stored.size()) return std::nullopt;  // truncated
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace shell
