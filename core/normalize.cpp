#include "core/normalize.h"

#include "core/icu_api.h"
#include "core/unicode.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace core {
namespace {

// The full lower-case mapping of one character, without context (a lone capital sigma maps to
// the ordinary small sigma) and without a locale's special rules.
void append_lower(std::string& out, char32_t c) {
    const IcuApi* icu = c < 0x80 ? nullptr : icu_api();
    if (!icu) {
        if (c < 0x80) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else append_utf8(out, c);
        return;
    }
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t dst_len = icu->str_to_lower(dst, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || dst_len > 8) {
        append_utf8(out, static_cast<char32_t>(icu->to_lower(static_cast<UChar32>(c))));
        return;
    }
    for (int32_t i = 0; i < dst_len;) {
        UChar32 lc = 0;
        U16_NEXT_UNSAFE(dst, i, lc);
        append_utf8(out, static_cast<char32_t>(lc));
    }
}

bool is_mark(char32_t c) {
    const IcuApi* icu = icu_api();
    if (!icu) return false;
    const auto type = icu->char_type(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

}  // namespace

bool is_word_char(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const IcuApi* icu = icu_api();
    if (!icu) return false;
    const auto uc = static_cast<UChar32>(c);
    if (icu->has_binary_property(uc, UCHAR_ALPHABETIC)) return true;
    const auto type = icu->char_type(uc);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// The normalised form of one code point: its full canonical decomposition with the marks
// dropped and the rest lower-cased. Dropping the marks makes canonical reordering irrelevant:
// only characters with a non-zero combining class move, and those are all marks.
void append_normalized_code_point(std::string& out, char32_t c, const UNormalizer2* nfd) {
    // No character decomposes into more than a few code units.
    UChar decomposition[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        nfd ? icu_api()->decomposition(nfd, static_cast<UChar32>(c), decomposition, 32, &status) : -1;
    if (length >= 0 && U_SUCCESS(status)) {
        for (int32_t i = 0; i < length;) {
            UChar32 d = 0;
            U16_NEXT(decomposition, i, length, d);
            if (!is_mark(static_cast<char32_t>(d))) append_lower(out, static_cast<char32_t>(d));
        }
        return;
    }
    if (!is_mark(c)) append_lower(out, c);
}

const UNormalizer2* nfd_instance() {
    static const UNormalizer2* const instance = [] {
        const IcuApi* icu = icu_api();
        if (!icu) return static_cast<const UNormalizer2*>(nullptr);
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = icu->nfd_instance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

// Precomputed forms of U+0080 to U+07FF (Latin, Greek, Cyrillic, Hebrew, Arabic and more),
// the code points of most non-ASCII names.
constexpr char32_t kTableEnd = 0x800;
const std::vector<std::string>& two_byte_table() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(kTableEnd);
        for (char32_t c = 0x80; c < kTableEnd; ++c) append_normalized_code_point(t[c], c, nfd_instance());
        return t;
    }();
    return table;
}

}  // namespace

namespace {
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
}  // namespace

void normalize_append(std::string& out, std::string_view text) {
    // ASCII is unchanged by decomposition and mark removal; only its case mapping applies.
    // It is tested and lower-cased eight bytes at a time; a text of eight bytes or more ends
    // with one more word that overlaps the one before (both steps can be repeated harmlessly).
    const std::size_t n = text.size();
    auto load = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        return word;
    };
    std::uint64_t any_high = 0;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) any_high |= load(i);
        any_high |= load(n - 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) any_high |= static_cast<unsigned char>(text[i]);
    }
    if ((any_high & kHigh) == 0) {
        auto lower = [](std::uint64_t word) {
            // Per byte (all below 0x80, so no carries): high bit set for 'A' and above, and for
            // above 'Z'; the difference marks the capitals, which gain 0x20.
            const std::uint64_t ge_a = word + kOnes * (0x80 - 'A');
            const std::uint64_t gt_z = word + kOnes * (0x80 - 'Z' - 1);
            return word | (((ge_a & ~gt_z) & kHigh) >> 2);
        };
        const std::size_t start = out.size();
        out.resize(start + n);
        char* dst = out.data() + start;
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 <= n; k += 8) {
                const std::uint64_t word = lower(load(k));
                std::memcpy(dst + k, &word, 8);
            }
            const std::uint64_t last = lower(load(n - 8));
            std::memcpy(dst + n - 8, &last, 8);
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                const auto c = static_cast<unsigned char>(text[k]);
                dst[k] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
        }
        return;
    }
    const auto& table = two_byte_table();
    const UNormalizer2* nfd = nfd_instance();
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
            ++i;
            continue;
        }
        const char32_t c = utf8_next(text, i);
        if (c < kTableEnd)
            out += table[c];
        else
            append_normalized_code_point(out, c, nfd);
    }
}

std::string normalize_text(std::string_view text) {
    std::string out;
    normalize_append(out, text);
    return out;
}

std::string search_key(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8_next(text, i);
        if (is_word_char(c)) append_lower(out, c);
    }
    return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    const IcuApi* icu = icu_api();
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = utf8_next(text, i);
        if (icu ? icu->is_white_space(static_cast<UChar32>(c)) : c == ' ' || (c >= '\t' && c <= '\r')) {
            if (at > start) pieces.push_back(text.substr(start, at - start));
            start = i;
        }
    }
    if (text.size() > start) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace core
