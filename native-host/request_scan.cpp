/*
 * Walks a request once from front to back, checking that it is a single JSON value and remembering
 * where the value of the top-level `id` lies. The outer loop of run() calls value_start(), which
 * consumes a scalar or descends to the first value of the innermost container opened there; the
 * inner loop then closes containers until a comma leads to a further value. Open containers are
 * kept in a fixed array with a depth, which replaces recursion. The result is a view into the
 * caller's bytes, so it is usable just as long as they stay in place.
 */
#include "native-host/request_scan.h"

#include "kdbx/utf8.h"

#include <botan/secmem.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace native_host {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// On a fault the readers return false without restoring `pos_`, since run() then gives up the
// whole scan.
class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    std::optional<RequestScan> run() {
        skip_space();
        for (;;) {
            if (!value_start()) return std::nullopt;
            // A value has ended: close what it ends and move on to the next value.
            for (;;) {
                // Runs before white space is skipped, so the span ends at the value's last byte.
                // While the value of `id` is a container, the values inside it end at a greater
                // depth and pass by here: in {"id":[1]} the 1 ends at depth 2, then the bracket
                // brings the depth back to 1 and the span becomes [1].
                if (depth_ == 1 && id_start_ != npos) {
                    id_ = b_.subspan(id_start_, pos_ - id_start_);
                    id_start_ = npos;
                }
                if (depth_ == 0) {
                    skip_space();
                    if (pos_ != b_.size()) return std::nullopt;
                    // The id is handed out here, after the whole text has passed; a fault later in
                    // the request discards an id already found.
                    RequestScan out;
                    if (id_) out.id = *id_;
                    return out;
                }
                skip_space();
                // `depth_` is at least 1 here, because depth 0 has returned above.
                const bool in_object = open_[depth_ - 1] == '{';
                if (eat(',')) {
                    skip_space();
                    if (in_object && !member_name()) return std::nullopt;
                    break;
                }
                if (!eat(in_object ? '}' : ']')) return std::nullopt;
                // The container just closed is itself a value that has ended, so the loop goes
                // round again for its parent.
                --depth_;
            }
        }
    }

private:
    // Reads a scalar whole, or opens the containers that start here and stops before the first
    // value of the innermost. False on a fault.
    bool value_start() {
        for (;;) {
            // The start is noted before the value is consumed, and the flag is spent at once so
            // that it applies to no later value.
            if (depth_ == 1 && open_[0] == '{' && next_is_id_) id_start_ = pos_;
            next_is_id_ = false;
            if (pos_ == b_.size()) return false;
            const std::uint8_t c = b_[pos_];
            if (c != '{' && c != '[') return scalar();
            // Tested before the write below: at this depth `open_` is full.
            if (depth_ == kMaxRequestDepth) return false;
            open_[depth_++] = static_cast<char>(c);
            ++pos_;
            skip_space();
            // An empty container is a finished value. Otherwise the loop goes round to read the
            // first value inside it.
            if (eat(c == '{' ? '}' : ']')) {
                --depth_;
                return true;
            }
            if (c == '{' && !member_name()) return false;
        }
    }

    bool scalar() {
        switch (b_[pos_]) {
            case '"':
                return string(nullptr);
            case 't':
                return word("true");
            case 'f':
                return word("false");
            case 'n':
                return word("null");
            default:
                // A byte that starts no value, such as the bracket in [1,], also lands here and
                // fails for want of a digit.
                return number();
        }
    }

    // A member's name and its colon; notes whether a top-level member is `id`.
    bool member_name() {
        bool is_id = false;
        if (pos_ == b_.size() || b_[pos_] != '"' || !string(&is_id)) return false;
        skip_space();
        if (!eat(':')) return false;
        skip_space();
        // Names are read in objects alone, so depth 1 means that the top level is an object.
        next_is_id_ = depth_ == 1 && is_id;
        return true;
    }

    // A string; with `is_id`, also whether its decoded text is "id" (escapes such as \u0069
    // count as the letters they stand for).
    bool string(bool* is_id) {
        ++pos_;  // the opening quotation mark
        // Counts the letters of "id" matched in order. The name "i" ends with 1, and "idd" sets
        // `differs` at its third letter, so neither is taken for `id`.
        int matched = 0;
        bool differs = false;
        auto decoded = [&](std::uint32_t cp) {
            if (!differs && matched < 2 && cp == static_cast<std::uint8_t>("id"[matched])) {
                ++matched;
            } else {
                differs = true;
            }
        };
        for (;;) {
            if (pos_ == b_.size()) return false;
            const std::uint8_t c = b_[pos_++];
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                std::uint32_t cp = 0;
                if (!escape(cp)) return false;
                decoded(cp);
            } else if (c < 0x80) {
                decoded(c);
            } else {
                const std::string_view text(reinterpret_cast<const char*>(b_.data()), b_.size());
                // The lead byte has been passed already, hence `pos_ - 1` for the start of the
                // sequence and `n - 1` for the bytes left to skip.
                const std::size_t n = kdbx::utf8_sequence_size(text, pos_ - 1);
                if (n == 0) return false;
                pos_ += n - 1;
                differs = true;
            }
        }
        if (is_id) *is_id = !differs && matched == 2;
        return true;
    }

    bool escape(std::uint32_t& cp) {
        if (pos_ == b_.size()) return false;
        switch (b_[pos_++]) {
            case '"': cp = '"'; return true;
            case '\\': cp = '\\'; return true;
            case '/': cp = '/'; return true;
            case 'b': cp = '\b'; return true;
            case 'f': cp = '\f'; return true;
            case 'n': cp = '\n'; return true;
            case 'r': cp = '\r'; return true;
            case 't': cp = '\t'; return true;
            case 'u': break;
            default: return false;
        }
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
        if (cp < 0xD800 || cp > 0xDBFF) return true;
        std::uint32_t low = 0;
        if (!eat('\\') || !eat('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (b_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t c = b_[pos_++];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10u;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10u;
            } else {
                return false;
            }
            out = out << 4 | digit;
        }
        return true;
    }

    // What follows the word is left to run(): in `truex` the word passes, and the x then fails as
    // neither comma nor bracket nor end.
    bool word(std::string_view w) {
        if (b_.size() - pos_ < w.size()) return false;
        for (char c : w) {
            if (b_[pos_++] != static_cast<std::uint8_t>(c)) return false;
        }
        return true;
    }

    std::size_t digits() {
        const std::size_t start = pos_;
        while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') ++pos_;
        return pos_ - start;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, refused when its value is beyond a double.
    bool number() {
        const std::size_t start = pos_;
        eat('-');
        const std::size_t int_start = pos_;
        const std::size_t int_len = digits();
        // A leading zero must stand alone: 0 and 0.5 pass, 01 fails.
        if (int_len == 0 || (int_len > 1 && b_[int_start] == '0')) return false;
        std::size_t frac_start = pos_, frac_len = 0;
        if (eat('.')) {
            frac_start = pos_;
            frac_len = digits();
            if (frac_len == 0) return false;
        }
        long long exponent = 0;
        if (pos_ < b_.size() && (b_[pos_] == 'e' || b_[pos_] == 'E')) {
            ++pos_;
            bool negative = false;
            if (eat('-')) {
                negative = true;
            } else {
                eat('+');
            }
            const std::size_t exp_start = pos_;
            if (digits() == 0) return false;
            for (std::size_t i = exp_start; i < pos_; ++i) {
                // Clamped at each digit, so a long run of exponent digits cannot overflow.
                exponent = std::min(exponent * 10 + (b_[i] - '0'), 1'000'000'000LL);
            }
            if (negative) exponent = -exponent;
        }
        // The decimal place of the first significant digit tells whether the value may pass
        // the largest double (about 1.8e308); only at place 308 does it need a closer look.
        long long place = 0;
        bool zero = true;
        // Integer and fraction digits are searched as one run. In 0.00123e5 the first significant
        // digit has index 3, so the place is 1 - 1 - 3 + 5 = 2, as fits the value 123.
        for (std::size_t i = 0; i < int_len + frac_len && zero; ++i) {
            const std::uint8_t d = i < int_len ? b_[int_start + i] : b_[frac_start + i - int_len];
            if (d != '0') {
                zero = false;
                place = static_cast<long long>(int_len) - 1 - static_cast<long long>(i) + exponent;
            }
        }
        if (zero || place < 308) return true;
        if (place > 308) return false;
        // strtod needs a terminating null, which the span lacks, hence a copy; it is held in a
        // vector that wipes its memory.
        Botan::secure_vector<char> text(b_.begin() + static_cast<std::ptrdiff_t>(start),
                                        b_.begin() + static_cast<std::ptrdiff_t>(pos_));
        text.push_back('\0');
        return std::isfinite(std::strtod(text.data(), nullptr));
    }

    void skip_space() {
        while (pos_ < b_.size() && (b_[pos_] == ' ' || b_[pos_] == '\t' || b_[pos_] == '\n' || b_[pos_] == '\r')) ++pos_;
    }

    // Moves on a match alone, so a caller can try one character after another, as run() does with
    // the comma and the closing bracket.
    bool eat(char c) {
        if (pos_ == b_.size() || b_[pos_] != static_cast<std::uint8_t>(c)) return false;
        ++pos_;
        return true;
    }

    std::span<const std::uint8_t> b_;
    std::size_t pos_ = 0;
    // Entries of `open_` below this index are in use; those above may be left over from closed
    // containers.
    int depth_ = 0;
    std::array<char, kMaxRequestDepth> open_{};  // the kind of each open container, '{' or '['
    // Carries the finding of member_name() over to value_start().
    bool next_is_id_ = false;
    std::size_t id_start_ = npos;
    std::optional<std::span<const std::uint8_t>> id_;
};

}  // namespace

std::optional<RequestScan> scan_request(std::span<const std::uint8_t> bytes) { return Scanner(bytes).run(); }

}  // namespace native_host
