/*
 * Runs the header's step decoder and encoder over whole strings to check, count, append and repair
 * UTF-8.
 */
#include "kdbx/utf8.h"

namespace kdbx {

std::size_t first_invalid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = utf8_step(text, pos);
        // For the bytes 61 C3 A9 FF, pos goes 0, 1, 3 and the answer is 3.
        if (!step.valid) return pos;
        pos += step.size;
    }
    return std::string_view::npos;
}

std::size_t utf8_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) utf8_next(text, pos);
    return n;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(utf8_encode(c, bytes) - bytes));
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a lone FF grows from one byte to the three of U+FFFD.
    out.reserve(bytes.size());
    utf8_lossy_append(out, bytes);
    return out;
}

}  // namespace kdbx
