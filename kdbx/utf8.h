// UTF-8 decoding, checking, counting and repair: the one reading of UTF-8 for every layer.
// An invalid byte (a stray continuation byte, a truncated or overlong sequence, a surrogate or
// a value beyond U+10FFFF) reads as U+FFFD and consumes that one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kdbx {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Decodes one scalar value at `pos` and advances past it.
inline char32_t utf8_next(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; c = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; c = b0 & 0x07; min = 0x10000; }
    if (len == 0 || pos + len > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return c;
}

// Every scalar value of `text`, in a container of char32_t.
template <class Container>
Container utf8_code_points(std::string_view text) {
    Container out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
}

// The offset of the first byte that is not part of a valid sequence, or npos.
std::size_t first_invalid_utf8(std::string_view text);

// The number of scalar values, each invalid byte counting as one U+FFFD.
std::size_t utf8_count(std::string_view text);

// Appends the UTF-8 form of `c` (a scalar value).
void append_utf8(std::string& out, char32_t c);

// Appends `bytes` to `out` with every invalid byte replaced by U+FFFD. `Out` has
// append(std::string_view): std::string, or kdbx::SecureString for secrets.
template <class Out>
void utf8_lossy_append(Out& out, std::string_view bytes) {
    std::size_t run = 0;  // start of the valid run not yet appended
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        if (utf8_next(bytes, pos) == 0xFFFD && bytes.substr(start, 3) != kReplacementCharacter) {
            out.append(bytes.substr(run, start - run));
            out.append(kReplacementCharacter);
            run = pos;
        }
    }
    out.append(bytes.substr(run));
}

// The text with every invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kdbx
