/*
 * Finds where a growing XML text can be split and adds up how many bytes its protected values hold
 * once decoded, without decoding them. The scan keeps its position and its total between calls, as
 * offsets from the start of the document, so each call must pass the same text, extended only at
 * its end. A value is added only when it is in view up to its closing tag.
 */
#include "kdbx/xml_split.h"

#include <cstring>

namespace kdbx {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// An empty or reversed range gives null, so a start past the end never reaches the unsigned
// subtraction below.
const char* find(std::string_view doc, std::size_t from, std::size_t to, std::string_view what) {
    if (from >= to) return nullptr;
    return static_cast<const char*>(::memmem(doc.data() + from, to - from, what.data(), what.size()));
}

}  // namespace

std::optional<std::size_t> split_point(std::string_view doc, std::size_t from) {
    const char* hit = find(doc, from, doc.size(), kSplitTag);
    if (!hit) return std::nullopt;
    return static_cast<std::size_t>(hit - doc.data());
}

// More leaves at_ at or before the unfinished piece, so a longer document resumes there without
// counting a value twice. Unknown means a form whose size this code won't work out.
ProtectedCount::Scan ProtectedCount::scan(std::string_view doc, std::size_t until, bool whole) {
    static constexpr std::string_view kAttribute = "Protected=";
    static constexpr std::string_view kEnd = "</Value>";
    // Every attribute that starts before `until` is in view once the document holds this much.
    const std::size_t needed = whole ? std::min(until, doc.size()) : until + kAttribute.size() - 1;
    for (;;) {
        const char* hit = find(doc, at_, std::min(doc.size(), needed), kAttribute);
        if (!hit) {
            if (doc.size() >= needed) {
                at_ = std::max(at_, until);
                return Scan::Done;
            }
            // What the next scan takes again: the end, where an attribute may be cut.
            if (doc.size() >= kAttribute.size()) at_ = std::max(at_, doc.size() - kAttribute.size() + 1);
            return Scan::More;
        }
        const std::size_t h = static_cast<std::size_t>(hit - doc.data());
        // An attribute of its own (not the end of a longer name), in a tag named Value: the
        // nearest markup before it opens that tag. Otherwise it is text, or another element's.
        const std::size_t open = doc.find_last_of("<>", h);
        const bool attribute = h > 0 && space(doc[h - 1]) && open != std::string_view::npos && doc[open] == '<';
        if (!attribute || doc.compare(open, 7, "<Value ") != 0) {
            at_ = h + 1;
            continue;
        }
        std::size_t p = h + kAttribute.size();
        // The shortest accepted value, True with its two quotes, takes 6 characters.
        if (p + 6 > doc.size()) return Scan::More;
        const char quote = doc[p];
        if (quote != '"' && quote != '\'') return Scan::Unknown;
        const std::size_t close = doc.find(quote, p + 1);
        if (close == std::string_view::npos) return Scan::More;
        const std::string_view value = doc.substr(p + 1, close - p - 1);
        if (value != "True" && value != "False") return Scan::Unknown;
        p = close + 1;
        while (p < doc.size() && space(doc[p])) ++p;
        if (p + 2 > doc.size()) return Scan::More;
        if (doc[p] == '/' && doc[p + 1] == '>') {
            at_ = p + 2;
            continue;
        }
        if (doc[p] != '>') return Scan::Unknown;
        const std::size_t text = p + 1;
        const std::size_t lt = doc.find('<', text);
        if (lt == std::string_view::npos || lt + kEnd.size() > doc.size()) return Scan::More;
        // Child elements, comments or CDATA inside the value end up here, since the first '<' must
        // open the closing tag.
        if (doc.compare(lt, kEnd.size(), kEnd) != 0) return Scan::Unknown;
        if (value == "True") {
            std::size_t n = lt - text, pad = 0;
            while (pad < 2 && pad < n && doc[lt - 1 - pad] == '=') ++pad;
            if (n % 4 != 0) return Scan::Unknown;
            for (std::size_t i = text; i < lt - pad; ++i)
                if (!base64_symbol(doc[i])) return Scan::Unknown;
            // Eight symbols ending in "==" give 8 / 4 * 3 - 2 = 4 bytes; an empty value adds 0.
            bytes_ += n / 4 * 3 - pad;
        }
        // This may pass `until`, which is why Done never moves at_ back.
        at_ = lt + kEnd.size();
    }
}

}  // namespace kdbx
