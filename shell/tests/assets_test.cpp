#include "shell/assets.h"

#include <botan/base64.h>
#include <botan/hash.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace shell {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string policy_hash(const std::vector<std::uint8_t>& bytes) {
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    sha->update(bytes);
    return "'sha256-" + Botan::base64_encode(sha->final()) + "'";
}

TEST(AssetTable, HoldsExactlyTheInterfaceBuild) {
    const auto table = embedded_asset_table();
    const fs::path dist = QUILLMAR_UI_DIST;
    std::set<std::string> on_disk;
    std::set<std::string> expected_hashes;
    std::size_t browser_only = 0, injected = 0;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
        if (!item.is_regular_file()) continue;
        const std::string key = "/" + fs::relative(item.path(), dist).generic_string();
        // Vite's build record is no page's.
        if (key.starts_with("/.vite/")) {
            EXPECT_FALSE(table.get(key)) << key;
            continue;
        }
        // Nor is the script that the window injects: it is embedded apart, byte for byte.
        if (key.starts_with("/shell/")) {
            EXPECT_FALSE(table.get(key)) << key;
            const auto bytes = file_bytes(item.path());
            EXPECT_EQ(script_interface_source(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            ++injected;
            continue;
        }
        // The demonstration backend is for an ordinary browser only and stays out of the table.
        if (key.starts_with("/demo/")) {
            ++browser_only;
            EXPECT_FALSE(table.get(key)) << key;
            continue;
        }
        on_disk.insert(key);
        const auto bytes = file_bytes(item.path());
        // Stored compressed, served as the very bytes of the build.
        EXPECT_EQ(table.get(key), bytes) << key;
        if (item.path().extension() == ".js") expected_hashes.insert(policy_hash(bytes));
    }
    std::set<std::string> in_table;
    std::size_t raw = 0, stored = 0;
    for (const auto& e : table.all()) {
        in_table.insert(std::string(e.path));
        raw += e.size;
        stored += e.stored.size();
    }
    EXPECT_EQ(in_table, on_disk);
    EXPECT_EQ(browser_only, 1u);
    EXPECT_EQ(injected, 1u);
    // One page, the main module, three glue chunks, one stylesheet, eleven fonts.
    EXPECT_EQ(in_table.size(), 17u);
    EXPECT_EQ(std::ranges::count_if(in_table, [](const std::string& p) { return p.ends_with(".js"); }), 4);
    EXPECT_EQ(std::ranges::count_if(in_table, [](const std::string& p) { return p.ends_with(".woff2"); }), 11);
    EXPECT_LT(stored, raw);

    const auto hashes = table.hashes("/index.html");
    EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected_hashes);
    for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u) << h;
    // Every page gets the script hashes; the entry document has no inline script of its own.
    EXPECT_EQ(table.hashes("/other.html"), hashes);
}

TEST(AssetTable, UnknownPathsAndDamagedStreamsAreAbsent) {
    const auto real = embedded_asset_table();
    const AssetEntry& page = *std::ranges::find(real.all(), std::string_view("/index.html"), &AssetEntry::path);
    const std::vector<std::uint8_t> truncated(page.stored.begin(), page.stored.end() - 1);
    std::vector<std::uint8_t> trailing(page.stored.begin(), page.stored.end());
    trailing.push_back(0);
    const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
    const AssetEntry entries[] = {
        {"/index.html", page.stored, page.size},
        {"/truncated.html", truncated, page.size},
        {"/trailing.html", trailing, page.size},
        {"/garbage.js", garbage, 10},
        {"/short.html", page.stored, page.size + 1},  // decompresses to other than its stated size
    };
    const EmbeddedAssetTable table(entries, {}, {});
    EXPECT_TRUE(table.get("/index.html"));
    for (const auto* path : {"/truncated.html", "/trailing.html", "/garbage.js", "/short.html", "/missing.js",
                             "index.html", "/INDEX.HTML", ""}) {
        EXPECT_FALSE(table.get(path)) << path;
    }
}

TEST(AssetTable, DecompressesAcrossManyBuffers) {
    // The main module is far larger than the 4 KiB working buffers.
    const auto table = embedded_asset_table();
    const auto module = std::ranges::find_if(table.all(), [](const AssetEntry& e) {
        return e.path.starts_with("/assets/index-") && e.path.ends_with(".js");
    });
    ASSERT_NE(module, table.all().end());
    ASSERT_GT(module->size, 64u * 1024);
    const auto bytes = brotli_decompress(module->stored);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), module->size);
}

}  // namespace
}  // namespace shell
