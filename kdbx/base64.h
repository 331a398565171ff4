// Standard base64 (RFC 4648, "+" and "/", "=" padding): the one base64 of the program but for
// two uses where Botan's serves (a key file's data, read as leniently as other programs read
// it, and the bridge's client keys). Ours because it is the document's: every UUID, time,
// protected value and attachment of a vault passes through it, and bench/base64_bench.cpp
// measures Botan's, which works in constant time, at 10 to 16 times ours.
#pragma once

#include "kdbx/model.h"

#include <optional>
#include <span>
#include <string_view>

namespace kdbx {

// Writes base64 with padding at `out`, which has room for base64_size(data.size()) bytes;
// answers the end.
constexpr std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }
std::uint8_t* base64_write(std::span<const std::uint8_t> data, std::uint8_t* out);

// Decodes base64 with padding into `out` (replacing its content); whitespace is skipped.
// False on any other character, a bad length or misplaced padding.
bool base64_decode(std::string_view text, SecureBytes& out);
// The same into a fixed buffer: the decoded size, or nothing when invalid or too long.
std::optional<std::size_t> base64_decode(std::string_view text, std::span<std::uint8_t> out);

// Whether the bits of the last symbol that no byte takes may be anything or must be zero, as
// in the one text that encodes each value.
enum class Base64Bits : std::uint8_t { Any, Zero };

// Decodes base64 in its strict form: whole quanta, "=" only at the end, no whitespace.
std::optional<SecureBytes> base64_decode_strict(std::string_view text, Base64Bits bits);

}  // namespace kdbx
