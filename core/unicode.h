// Small Unicode helpers over UTF-8 text: decoding, trimming and case mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Decodes one scalar value at `pos` and advances it; an invalid sequence yields U+FFFD and
// advances by one byte.
char32_t utf8_next(std::string_view text, std::size_t& pos);

template <class Container>
Container utf8_code_points(std::string_view text) {
    Container out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
}

// The offset of the first byte that is not part of a valid UTF-8 sequence, or npos.
std::size_t first_invalid_utf8(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);

bool is_unicode_space(char32_t c);  // the White_Space property
std::string_view trim_unicode(std::string_view text);

std::string to_lower_unicode(std::string_view text);  // full lower-case mapping
std::string to_upper_unicode(std::string_view text);  // full upper-case mapping
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace core
