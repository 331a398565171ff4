// UTF-8 decoding, checking, counting, encoding and repair: the one reading of UTF-8 for every
// layer. Well-formed means no overlong form, no surrogate and nothing beyond U+10FFFF. What is
// not well-formed reads as U+FFFD, one for each maximal ill-formed subsequence, as the Unicode
// standard recommends: a lead byte with the continuation bytes that may follow it, up to the
// first that may not (so "E2 82" then the end is one U+FFFD, "C0 80" two, "ED A0 80" three).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kdbx {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// One step of reading at a position: the scalar value of a well-formed sequence and its size,
// or (valid false) the size of the ill-formed subsequence that reads as one U+FFFD.
struct Utf8Step {
    char32_t c;
    std::uint32_t size;
    bool valid;
};

[[gnu::always_inline]] inline Utf8Step utf8_step(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1, true};
    std::uint32_t len;
    char32_t c;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the byte after the lead
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong form
        else if (b0 == 0xED) hi = 0x9F;  // no surrogate
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // no overlong form
        else if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    std::uint32_t i = 1;
    for (; i < len && pos + i < text.size(); ++i) {
        const std::uint8_t b = byte(pos + i);
        if (b < lo || b > hi) break;
        c = (c << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (i < len) return {0xFFFD, i, false};
    return {c, len, true};
}

// Decodes one scalar value at `pos` and advances past it (U+FFFD past an ill-formed subsequence).
inline char32_t utf8_next(std::string_view text, std::size_t& pos) {
    const Utf8Step step = utf8_step(text, pos);
    pos += step.size;
    return step.c;
}

// The size (1 to 4) of the well-formed sequence at `pos`, or 0 when the bytes there are not one.
inline std::size_t utf8_sequence_size(std::string_view text, std::size_t pos) {
    const Utf8Step step = utf8_step(text, pos);
    return step.valid ? step.size : 0;
}

// Every scalar value of `text`, in a container of char32_t.
template <class Container>
Container utf8_code_points(std::string_view text) {
    Container out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
}

// The offset of the first byte that is not part of a well-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view text);

// The number of scalar values, each ill-formed subsequence counting as one U+FFFD.
std::size_t utf8_count(std::string_view text);

// Writes the UTF-8 form of `c` (a scalar value) at `out`, which has room for four bytes;
// answers the end.
inline char* utf8_encode(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Appends the UTF-8 form of `c` (a scalar value).
void append_utf8(std::string& out, char32_t c);

// Appends `bytes` to `out` with every ill-formed subsequence replaced by U+FFFD. `Out` has
// append(std::string_view): std::string, or kdbx::SecureString for secrets.
template <class Out>
void utf8_lossy_append(Out& out, std::string_view bytes) {
    std::size_t run = 0;  // start of the valid run not yet appended
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, pos);
        if (!step.valid) {
            out.append(bytes.substr(run, pos - run));
            out.append(kReplacementCharacter);
            run = pos + step.size;
        }
        pos += step.size;
    }
    out.append(bytes.substr(run));
}

// The text with every ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kdbx
