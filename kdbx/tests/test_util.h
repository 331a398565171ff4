// Small helpers shared by the format library's tests.
#pragma once

#include "kdbx/model.h"

#include <botan/hex.h>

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

}  // namespace kdbx::test
