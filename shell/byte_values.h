// Texts carried between the page and the shell as a list of byte values ("[123,34,…]") instead of
// a JavaScript string: the shell cannot wipe a string that JavaScriptCore holds, but a list of
// numbers holds no copy of the text. Calls and replies up to the limit travel this way (every
// one that can carry a password is far smaller); larger ones, such as camera frames and long
// entry lists, stay strings.
#pragma once

#include <botan/secmem.h>

#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::size_t kByteValuesLimit = 64 * 1024;

// The bytes of a JSON list of integers 0–255; nothing for anything else.
std::optional<std::string> bytes_from_values(std::string_view json_list);

// The JSON list of the text's byte values, NUL-terminated, in wiping memory.
Botan::secure_vector<char> values_from_bytes(std::string_view bytes);

}  // namespace shell
