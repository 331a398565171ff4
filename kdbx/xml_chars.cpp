/*
 * Checks UTF-8 names against the XML name ranges one character at a time, and gives the header's
 * text filter a form that returns a string.
 */
#include "kdbx/xml_chars.h"

namespace kdbx {
namespace {

bool is_name_start(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    // The ranges step over U+00D7 and U+00F7, the multiplication and division signs, and U+037E,
    // the Greek question mark.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    xml_text_append(out, text);
    return out;
}

bool is_xml_name(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        const Utf8Step step = utf8_step(name, pos);
        pos += step.size;
        // Validity is tested before the decoded character is used. Only offset 0 takes the
        // stricter set, so "a-1" passes and "-a1" fails.
        if (!step.valid || !(start == 0 ? is_name_start(step.c) : is_name_char(step.c))) return false;
    }
    return true;
}

}  // namespace kdbx
