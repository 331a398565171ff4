// The reader of file text (settings.json, bridge.json) and the place texts of its failures.
#pragma once

#include "app/json/value.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// Reads one JSON value from file text: members in text order, repeated keys kept, nesting
// limited to 128 levels. Failures carry " at line L column C".
ReadResult<OJson> parse_file_text(std::string_view text);

// The place text " at line L column C" for the character at `offset` (1-based column; column 0
// for an empty line).
std::string place_of(std::string_view text, std::size_t offset);

}  // namespace app
