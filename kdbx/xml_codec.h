// Value encodings of the XML document shared by its reader and writer: base64, KDBX times.
#pragma once

#include "kdbx/model.h"

#include <optional>
#include <span>
#include <string_view>

namespace kdbx::xml_codec {

// Standard base64 with padding, written at `out`, which has room for base64_size(data.size())
// bytes; answers the end.
constexpr std::size_t base64_size(std::size_t n) { return (n + 2) / 3 * 4; }
std::uint8_t* base64_write(std::span<const std::uint8_t> data, std::uint8_t* out);

// Decodes standard base64 with padding into `out` (replacing its content); whitespace is
// skipped. False on any other character, a bad length or misplaced padding.
bool base64_decode(std::string_view text, SecureBytes& out);
// The same into a fixed buffer: the decoded size, or nothing when invalid or too long.
std::optional<std::size_t> base64_decode(std::string_view text, std::span<std::uint8_t> out);

// KDBX 4 time: base64 of a little-endian int64 count of seconds since 0001-01-01T00:00:00Z.
// KDBX 3.1 time: ISO 8601 text such as "2023-01-31T12:00:00Z". Either is accepted.
std::optional<Time> parse_time(std::string_view text);
// The KDBX 4 form, kTimeSize bytes written at `out`; answers the end.
inline constexpr std::size_t kTimeSize = 12;
std::uint8_t* time_write(Time time, std::uint8_t* out);

}  // namespace kdbx::xml_codec
