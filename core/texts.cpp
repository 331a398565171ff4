/*
 * Keeps the selected language in one process-wide atomic flag and turns the format library's
 * English details into Portuguese. A detail is tried against the kFormatDetails patterns in order;
 * the parts that stand for "{}" are translated by the same route and put into the Portuguese form.
 */
#include "core/texts.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace core {
namespace {

std::atomic<std::uint8_t> language_flag{0};

constexpr std::string_view kHole = "{}";

// The parts of `detail` that the holes of `pattern` stand for, each the shortest that lets the
// rest match; nothing when the detail does not have the pattern's form.
std::optional<std::vector<std::string_view>> holes_of(std::string_view pattern, std::string_view detail) {
    std::vector<std::string_view> holes;
    std::size_t hole = pattern.find(kHole);
    if (hole == std::string_view::npos) {
        if (pattern != detail) return std::nullopt;
        return holes;
    }
    if (!detail.starts_with(pattern.substr(0, hole))) return std::nullopt;
    std::size_t at = hole;
    pattern.remove_prefix(hole + kHole.size());
    while (true) {
        const std::size_t next = pattern.find(kHole);
        const std::string_view literal = pattern.substr(0, next);
        if (next == std::string_view::npos) {
            // The last literal closes the detail.
            if (detail.size() < at + literal.size() || !detail.ends_with(literal)) return std::nullopt;
            // The size check above keeps this length from wrapping: "a{}a" against "a" fits at
            // both ends, but 1 < 1 + 1 refuses it.
            holes.push_back(detail.substr(at, detail.size() - literal.size() - at));
            return holes;
        }
        const std::size_t found = literal.empty() ? at : detail.find(literal, at);
        if (found == std::string_view::npos) return std::nullopt;
        holes.push_back(detail.substr(at, found - at));
        at = found + literal.size();
        pattern.remove_prefix(next + kHole.size());
    }
}

std::string portuguese_detail(std::string_view detail) {
    // The first match wins, so narrow patterns must stand before wide ones: "XML document: {} at
    // offset {}" before "XML document: {}".
    for (const Text& text : kFormatDetails) {
        const auto holes = holes_of(text.en, detail);
        if (!holes) continue;
        std::string out;
        std::string_view pt = text.pt;
        // Both forms need the same number of holes in the same order. A pattern that was only "{}"
        // would match its own hole and recurse without end.
        for (const std::string_view hole : *holes) {
            const std::size_t at = pt.find(kHole);
            out.append(pt.substr(0, at)).append(portuguese_detail(hole));
            pt.remove_prefix(at + kHole.size());
        }
        return out.append(pt);
    }
    return std::string(detail);
}

}  // namespace

bool is_portuguese() { return language_flag.load(std::memory_order_relaxed) == 1; }

void set_language_flag(bool portuguese) {
    // Relaxed order is enough, as no other data is published through the flag.
    language_flag.store(portuguese ? 1 : 0, std::memory_order_relaxed);
}

bool lang_selects_portuguese(std::string_view lang) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!lang.empty() && is_space(lang.front())) lang.remove_prefix(1);
    while (!lang.empty() && is_space(lang.back())) lang.remove_suffix(1);
    // Guards lang[1]; "PT_pt" passes the test below, a lone "p" stops here.
    if (lang.size() < 2) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(lang[0]) == 'p' && lower(lang[1]) == 't';
}

std::string format_detail(std::string_view detail) {
    return is_portuguese() ? portuguese_detail(detail) : std::string(detail);
}

}  // namespace core
