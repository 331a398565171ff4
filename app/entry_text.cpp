/*
 * Finds and re-marks single recovery codes in a multi-line text. for_each_line splits the value
 * and tells codes from blank lines; recovery_code and recovery_marked both count codes alone, so
 * an index means the same line in either. Marking edits nothing in place: it builds a whole new
 * value for the caller to store.
 */
#include "app/entry_text.h"

#include "core/errors.h"
#include "core/unicode.h"

#include <limits>

namespace app {

namespace {

std::string_view without_marks(std::string_view line) {
    // Trimmed first so that a mark behind leading spaces is found; the loop then takes off
    // repeated marks, "✓ ✓ abc" giving "abc".
    std::string_view code = core::trim_unicode(line);
    while (code.starts_with(kUsedMark)) code.remove_prefix(kUsedMark.size());
    return core::trim_unicode(code);
}

// Calls `visit(line, is_code)` for every line; a final line feed starts no further line and a
// carriage return before a line feed belongs to it.
template <class F>
void for_each_line(std::string_view value, F&& visit) {
    std::size_t start = 0;
    while (start < value.size()) {
        std::size_t end = value.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = value.size();
        std::string_view line = value.substr(start, end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        visit(line, !core::trim_unicode(line).empty());
        // On the last line `end` is the size, so this steps past it and ends the loop.
        start = end + 1;
    }
}

}  // namespace

std::string invalid_code_error() { return core::tr(core::texts::invalid_code); }

std::string no_recovery_codes_error() {
    return core::tr(core::texts::no_recovery_codes);
}

std::optional<std::uint64_t> recovery_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Also refuses a lone "+".
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently: after
        // 1844674407370955161 a digit 5 still fits and a 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

std::optional<kdbx::SecureString> recovery_code(std::string_view value, std::uint64_t index) {
    std::uint64_t number = 0;
    std::optional<kdbx::SecureString> found;
    for_each_line(value, [&](std::string_view line, bool is_code) {
        if (!is_code) return;
        if (number++ == index) found = kdbx::SecureString(without_marks(line));
    });
    return found;
}

std::optional<kdbx::SecureString> recovery_marked(std::string_view value, std::uint64_t index, bool used) {
    kdbx::SecureString out;
    std::uint64_t number = 0;
    bool found = false;
    bool first = true;
    for_each_line(value, [&](std::string_view line, bool is_code) {
        // Written before each line but the first, so "a\r\nb\n" with code 1 marked used becomes
        // "a\n✓ b".
        if (!first) out.append("\n");
        first = false;
        // The short circuit keeps blank lines from advancing `number`.
        if (is_code && number++ == index) {
            found = true;
            if (used) out.append(kUsedMark);
            out.append(without_marks(line));
        } else {
            out.append(line);
        }
    });
    if (!found) return std::nullopt;
    return out;
}

}  // namespace app
