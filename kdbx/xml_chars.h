// The characters and names that an XML 1.0 document may carry. The writer puts nothing else in
// a document, and text keeps nothing else once it is in the model (read from a file or typed),
// so that every reader of our files reads them and what is shown is what is stored.
#pragma once

#include "kdbx/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kdbx {

// XML 1.0 Char: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and the
// planes above. Surrogates never decode (utf8_step reads them as ill-formed).
constexpr bool is_xml_char(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c < 0xFFFE || (c > 0xFFFF && c <= 0x10FFFF);
}

// Whether `text` is ASCII that XML carries as it stands (printable, tab, line ends), eight
// bytes at a time: the quick answer for most texts.
[[gnu::always_inline]] inline bool is_printable_ascii(std::string_view text) {
    const auto fine = [](unsigned char b) { return (b >= 0x20 && b < 0x80) || b == '\t' || b == '\n' || b == '\r'; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // A byte of 0x80 or more, or below 0x20, sets its top bit here; such a word is looked at
        // byte by byte.
        if (((w | (w - 0x2020202020202020u)) & 0x8080808080808080u) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k)
            if (!fine(static_cast<unsigned char>(text[k]))) return false;
    }
    for (; i < text.size(); ++i)
        if (!fine(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Whether `text` is valid UTF-8 of XML characters only; plain printable ASCII is checked eight
// bytes at a time.
inline bool is_xml_text(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // A byte of 0x80 or more, or below 0x20, sets its top bit here.
        if (((w | (w - 0x2020202020202020u)) & 0x8080808080808080u) == 0) continue;
        break;
    }
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(text, i);
        if (!step.valid || !is_xml_char(step.c)) return false;
        i += step.size;
    }
    return true;
}

// Appends `text` without the characters that XML cannot carry (control characters other than
// tab and line ends, U+FFFE, U+FFFF), each ill-formed subsequence as U+FFFD as everywhere else. `Out` has
// append(std::string_view).
template <class Out>
void xml_text_append(Out& out, std::string_view text) {
    std::size_t run = 0;  // start of the clean run not yet appended
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b >= 0x20 && b < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Step step = utf8_step(text, pos);
        pos += step.size;
        if (step.valid && is_xml_char(step.c)) continue;
        out.append(text.substr(run, start - run));
        if (!step.valid) out.append(kReplacementCharacter);
        run = pos;
    }
    out.append(text.substr(run));
}

// The text as `xml_text_append` leaves it.
std::string xml_text(std::string_view text);

// Whether `name` is an XML 1.0 Name (of the fifth edition, as libxml2 reads them) in valid UTF-8.
bool is_xml_name(std::string_view name);

}  // namespace kdbx
