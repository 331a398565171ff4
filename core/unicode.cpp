#include "core/unicode.h"

#include "core/icu_api.h"

#include <limits>

namespace core {

// ASCII is answered here: ICU is loaded only for the first character beyond it.
bool is_unicode_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    if (const IcuApi* icu = icu_api()) return icu->has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    return false;
}

bool is_format_char(char32_t c) {
    if (c < 0x80) return false;  // the first format character is U+00AD
    const IcuApi* icu = icu_api();
    return icu && icu->char_type(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_space(utf8_next(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last scalar value.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        const char32_t c = utf8_next(text, pos);
        if (pos != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

using CaseMap = decltype(&u_strToLower);

// The full case mapping of the whole text without a locale's special rules. Ill-formed UTF-8
// reads as U+FFFD. Without ICU only ASCII letters are mapped.
std::string map_case(std::string_view text, CaseMap IcuApi::*map, char from, char to) {
    const IcuApi* icu = icu_api();
    if (!icu || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) {
        std::string out(text);
        for (char& c : out)
            if (c >= from && c <= to) c = static_cast<char>(c ^ 0x20);
        return out;
    }
    const auto length = static_cast<int32_t>(text.size());
    std::u16string wide(text.size(), u'\0');
    int32_t wide_length = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu->str_from_utf8(wide.data(), length, &wide_length, text.data(), length, 0xFFFD, nullptr, &status);
    // A full mapping can lengthen the text, up to three code units for one.
    std::u16string mapped(static_cast<std::size_t>(wide_length) * 3, u'\0');
    const int32_t mapped_length = (icu->*map)(mapped.data(), wide_length * 3, wide.data(), wide_length, "", &status);
    std::string out(static_cast<std::size_t>(mapped_length) * 3, '\0');
    int32_t out_length = 0;
    icu->str_to_utf8(out.data(), mapped_length * 3, &out_length, mapped.data(), mapped_length, 0xFFFD, nullptr,
                     &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(out_length) : 0);
    return out;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) { return map_case(text, &IcuApi::str_to_lower, 'A', 'Z'); }

std::string to_upper_unicode(std::string_view text) { return map_case(text, &IcuApi::str_to_upper, 'a', 'z'); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace core
