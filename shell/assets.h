// The interface files compiled into the executable: each stored as one brotli stream and
// decompressed anew whenever it is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
    std::string_view path;  // request path, beginning with "/"
    std::span<const std::uint8_t> stored;  // brotli stream
    std::size_t size;  // uncompressed length
};

class EmbeddedAssetTable {
public:
    // `entries` must outlive the table (the generated table is static data).
    EmbeddedAssetTable(std::span<const AssetEntry> entries, std::vector<std::string> script_hashes,
                       std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes);

    // The decompressed bytes of the entry with exactly this path; nothing when there is no such
    // entry or its stream does not decompress.
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
    // The policy sources for a page: every script's hash, then the page's inline-script hashes.
    std::vector<std::string> hashes(std::string_view page) const;
    std::span<const AssetEntry> all() const { return entries_; }

private:
    std::vector<AssetEntry> entries_;  // sorted by path
    std::vector<std::string> script_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes_;
};

// The table generated at build time from the interface build.
EmbeddedAssetTable embedded_asset_table();
// The program's icon as PNG bytes, generated beside the table.
std::span<const std::uint8_t> window_icon_png();
// The script interface that the window injects into our pages, from the interface build, with
// the place of its settings still open (`page_script_interface` fills it).
std::string_view script_interface_source();

// One whole brotli stream; nothing when it is damaged or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored,
                                                           std::size_t size_hint = 0);

}  // namespace shell
