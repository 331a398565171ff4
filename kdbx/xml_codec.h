// KDBX times as the XML document holds them, shared by its reader and writer.
#pragma once

#include "kdbx/model.h"

#include <optional>
#include <span>
#include <string_view>

namespace kdbx::xml_codec {

// KDBX 4 time: base64 of a little-endian int64 count of seconds since 0001-01-01T00:00:00Z.
// KDBX 3.1 time: ISO 8601 text such as "2023-01-31T12:00:00Z". Either is accepted.
std::optional<Time> parse_time(std::string_view text);
// The KDBX 4 form, kTimeSize bytes written at `out`; answers the end.
inline constexpr std::size_t kTimeSize = 12;
std::uint8_t* time_write(Time time, std::uint8_t* out);

}  // namespace kdbx::xml_codec
