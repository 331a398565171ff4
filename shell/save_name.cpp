/*
 * Cuts the last component out of a stored name, then filters it character by character.
 */
#include "shell/save_name.h"

#include "core/errors.h"
#include "core/unicode.h"

namespace shell {

std::string proposed_save_name(std::string_view name) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    while (!name.empty() && separator(name.back())) name.remove_suffix(1);
    // Trailing separators are already gone, so "a/b/" gives "b" and not an empty name.
    std::size_t start = name.size();
    while (start > 0 && !separator(name[start - 1])) --start;
    std::string shown;
    for (std::size_t pos = start; pos < name.size();) {
        const char32_t c = core::utf8_next(name, pos);
        if (core::is_format_char(c)) continue;
        // Tested after format characters are dropped, so a zero-width mark before a dot does not
        // keep it: "..a.txt" becomes "a.txt".
        if (c == '.' && shown.empty()) continue;
        core::append_utf8(shown, c);
    }
    if (shown.empty()) return core::tr(core::texts::attachment_name);
    return shown;
}

}  // namespace shell
