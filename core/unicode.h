// Small Unicode helpers over UTF-8 text: white space, trimming and case mapping.
#pragma once

#include "kdbx/utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// UTF-8 decoding, checking, counting and repair (kdbx/utf8.h), under the core's names.
using kdbx::append_utf8;
using kdbx::first_invalid_utf8;
using kdbx::utf8_code_points;
using kdbx::utf8_count;
using kdbx::utf8_lossy;
using kdbx::utf8_next;

bool is_unicode_space(char32_t c);  // the White_Space property
bool is_format_char(char32_t c);    // general category Cf (format characters)
std::string_view trim_unicode(std::string_view text);

std::string to_lower_unicode(std::string_view text);  // full lower-case mapping
std::string to_upper_unicode(std::string_view text);  // full upper-case mapping
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace core
