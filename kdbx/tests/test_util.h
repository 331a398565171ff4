// Small helpers shared by the format library's tests.
#pragma once

#include "kdbx/model.h"

#include <botan/hex.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace kdbx::test {

inline Bytes unhex(std::string_view text) {
    std::vector<std::uint8_t> out = Botan::hex_decode(std::string(text), true);
    return Bytes(out.begin(), out.end());
}

inline std::string hex(std::span<const std::uint8_t> data) {
    return Botan::hex_encode(data.data(), data.size(), false);
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The files that other KDBX programs wrote, kept in tests/data (see its make script), and the
// password of each; empty when the file is missing.
inline constexpr std::string_view kFrozenPassword = "correct horse ⚡ battery";
inline Bytes frozen_peer_file(std::string_view name) {
    std::ifstream in(std::string(QUILLMAR_TEST_DATA) + "/" + std::string(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kdbx::test
