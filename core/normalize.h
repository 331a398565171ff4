// Case- and accent-free text keys for ordering, search and site matching.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// Canonical decomposition (NFD), marks (Mn, Mc, Me) dropped, then every character replaced by
// its full lower-case mapping. Compatibility forms (ligatures, full-width) are kept.
std::string normalize_text(std::string_view text);
// The same, appended to `out` (lets callers reuse one buffer).
void normalize_append(std::string& out, std::string_view text);

// Only the alphabetic and numeric characters, lower-cased, without decomposition.
std::string search_key(std::string_view text);

// The word-character test of `search_key`: Alphabetic property or category Nd, Nl, No.
bool is_word_char(char32_t c);

// The pieces of `text` between runs of Unicode White_Space; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace core
