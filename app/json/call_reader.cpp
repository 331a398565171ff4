/*
 * Turns the text of one call into a Json value with an explicit stack instead of recursion. A
 * cursor over the text recognises one token at a time, while the loop in read_call_json reads a
 * value, places it in the innermost open container and closes whatever ends after it. Token
 * methods leave the cursor just past what they accept; after a refusal its position no longer
 * matters, as the whole read is given up. Each refusal goes through one helper that wipes the
 * values built so far.
 */
#include "app/json/call_reader.h"

#include "app/json/argument_reader.h"
#include "kdbx/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace app {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : t_(text) {}

    void skip_space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    bool at_end() const { return i_ >= t_.size(); }
    // The NUL given at the end matches no token, so callers need no separate end check; a real NUL
    // outside a string is refused the same way.
    char peek() const { return at_end() ? '\0' : t_[i_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }

    // A string at the opening quote, decoded into `out` after one pass that sizes it.
    bool string_into(std::string& out) {
        if (!take('"')) return false;
        const std::size_t start = i_;
        std::size_t size = 0;
        if (!walk(nullptr, size)) return false;
        // Both passes must agree byte for byte: the reserve then covers the whole string, and no
        // growth frees a buffer holding part of it. A malformed string fails in the counting pass,
        // before `out` receives anything.
        out.reserve(size);
        i_ = start;
        return walk(&out, size);
    }

    // Does not look past the word: in `truex` it accepts `true`, and the caller refuses the `x`.
    bool literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // Checks the JSON grammar by hand and remembers where the digit groups lie, then gives the
    // whole span to from_chars, which alone would also take forms such as `01`.
    bool number(Json& out) {
        const std::size_t start = i_;
        const bool negative = take('-');
        const std::size_t whole = i_;
        // A leading zero stands alone: `01` ends after the `0`, and the caller then refuses the
        // `1`.
        if (take('0')) {
        } else if (digits() == 0) {
            return false;
        }
        const std::size_t whole_end = i_;
        std::size_t fraction = i_, fraction_end = i_;
        bool integral = true;
        if (take('.')) {
            integral = false;
            fraction = i_;
            if (digits() == 0) return false;
            fraction_end = i_;
        }
        std::size_t exponent = i_;
        bool exponent_negative = false;
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            integral = false;
            if (!take('+')) exponent_negative = take('-');
            exponent = i_;
            if (digits() == 0) return false;
        }
        const char* first = t_.data() + start;
        const char* last = t_.data() + i_;
        // Non-negative integers use the unsigned type, so 18446744073709551615 stays exact. One
        // more no longer fits and falls through to be read as a double.
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                if (const auto r = std::from_chars(first, last, v); r.ec == std::errc{} && r.ptr == last) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (const auto r = std::from_chars(first, last, v); r.ec == std::errc{} && r.ptr == last) {
                    out = v;
                    return true;
                }
            }
        }
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ptr != last || (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range)) return false;
        // from_chars reports both directions with the same code, so the digits decide: `1e-400`
        // gives 0.0, `-1e-400` gives -0.0 and `1e400` is refused.
        if (r.ec == std::errc::result_out_of_range) {
            // Too small for a double reads as zero of its sign, as nlohmann's parser reads it;
            // too large is refused by it too.
            if (!below_one(whole, whole_end, fraction, fraction_end, exponent, exponent_negative)) return false;
            v = negative ? -0.0 : 0.0;
        }
        out = v;
        return true;
    }

private:
    // Whether the number of these digits is below one in magnitude: whether the power of ten of
    // its first non-zero digit is negative. Told apart this way, a number out of a double's range
    // is one that underflows.
    bool below_one(std::size_t whole, std::size_t whole_end, std::size_t fraction, std::size_t fraction_end,
                   std::size_t exponent, bool exponent_negative) const {
        // Power of ten of the first non-zero digit before the exponent counts: 2 for `123.4`, -3
        // for `0.001`. `0.001e2` gives -3 + 2 = -1, below one; `0.001e3` gives 0, not below one.
        std::int64_t power = 0;
        const auto first_nonzero = [&](std::size_t from, std::size_t to) {
            while (from < to && t_[from] == '0') ++from;
            return from;
        };
        // A number made of zeros is in range whatever its exponent, so one of the two digit groups
        // holds a non-zero digit here.
        if (const std::size_t lead = first_nonzero(whole, whole_end); lead < whole_end) {
            power = static_cast<std::int64_t>(whole_end - lead) - 1;
        } else {
            power = -static_cast<std::int64_t>(first_nonzero(fraction, fraction_end) - fraction) - 1;
        }
        // The exponent's digits, held at a bound far beyond any text's length.
        constexpr std::int64_t kBound = std::int64_t{1} << 50;
        std::int64_t e = 0;
        for (std::size_t k = exponent; k < t_.size() && t_[k] >= '0' && t_[k] <= '9'; ++k) {
            // Clamping at each step keeps `e * 10` within 64 bits however long the exponent is.
            // Without an exponent the scan starts at the number's end and leaves 0.
            e = std::min(kBound, e * 10 + (t_[k] - '0'));
        }
        return power + (exponent_negative ? -e : e) < 0;
    }

    // Steps over a run of digits; a result of 0 tells the caller that a required digit is missing.
    std::size_t digits() {
        const std::size_t start = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        return i_ - start;
    }

    // Follows the two modes of walk: `size` grows only while counting, and bytes are written only
    // while appending.
    static void put_utf8(std::string* out, std::size_t& size, std::uint32_t cp) {
        char bytes[4];
        const auto n = static_cast<std::size_t>(kdbx::utf8_encode(cp, bytes) - bytes);
        if (out) out->append(bytes, n);
        if (!out) size += n;
        bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
    }

    // Takes exactly four hex digits of either case, most significant first: `00e9` gives 0xE9.
    bool hex4(std::uint32_t& cp) {
        if (t_.size() - i_ < 4) return false;
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            cp <<= 4;
            if (c >= '0' && c <= '9') {
                cp |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                cp |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                cp |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // From after the opening quote to after the closing one: counts the decoded size, or appends
    // the decoded bytes to `out`.
    bool walk(std::string* out, std::size_t& size) {
        while (i_ < t_.size()) {
            const auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            // JSON wants control characters escaped, so a raw line break or tab inside the quotes
            // is refused.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t n = kdbx::utf8_sequence_size(t_, i_);
                if (n == 0) return false;
                if (out) out->append(t_.data() + i_, n);
                if (!out) size += n;
                i_ += n;
                continue;
            }
            if (c != '\\') {
                if (out) out->push_back(static_cast<char>(c));
                if (!out) ++size;
                ++i_;
                continue;
            }
            ++i_;
            if (at_end()) return false;
            const char e = t_[i_++];
            char plain;
            switch (e) {
                case '"': plain = '"'; break;
                case '\\': plain = '\\'; break;
                case '/': plain = '/'; break;
                case 'b': plain = '\b'; break;
                case 'f': plain = '\f'; break;
                case 'n': plain = '\n'; break;
                case 'r': plain = '\r'; break;
                case 't': plain = '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A low surrogate is valid only as the second half of a pair, which the next
                    // branch reads.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, size, cp);
                    // The character is already handled, so this resumes the outer loop and skips
                    // the single-byte append after the switch.
                    continue;
                }
                default:
                    return false;
            }
            if (out) out->push_back(plain);
            if (!out) ++size;
        }
        // The text ended before a closing quote.
        return false;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

// A container whose closing bracket has not been read yet. The stack keeps them outermost first;
// `key` stays empty for an array.
struct Open {
    Json value;  // an object or an array
    std::string key;  // an object's member being read
};

}  // namespace

std::optional<Json> read_call_json(std::string_view text) {
    // A leading byte-order mark is skipped, as nlohmann's parser skips it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Reader r(text);
    std::vector<Open> open;
    Json value;
    const auto fail = [&]() -> std::optional<Json> {
        app::scrub_json(value);
        // Values read earlier already sit inside the open containers, so wiping `value` alone
        // would miss them.
        for (auto& o : open) app::scrub_json(o.value);
        return std::nullopt;
    };
    // An object's key and its colon, at the opening quote.
    const auto member_key = [&](std::string& key) {
        // Decoding appends, and after a repeated key the old name is still here.
        key.clear();
        r.skip_space();
        if (!r.string_into(key)) return false;
        r.skip_space();
        return r.take(':');
    };

    for (;;) {
        // One value: a scalar into `value`, or a container opened (an empty one is a value).
        r.skip_space();
        const char c = r.peek();
        if (c == '{' || c == '[') {
            r.take(c);
            // Tested before the closing bracket is looked for, so even an empty container at level
            // 129 is refused.
            if (open.size() >= kCallDepthLimit) return fail();
            const char close = c == '{' ? '}' : ']';
            Json container = c == '{' ? Json::object() : Json::array();
            r.skip_space();
            if (r.take(close)) {
                value = std::move(container);
            } else {
                open.push_back(Open{std::move(container), {}});
                if (c == '{' && !member_key(open.back().key)) return fail();
                continue;
            }
        } else if (c == '"') {
            // Starting from an empty string value lets the decoder write into the string the tree
            // will own; later moves hand over its pointer, not its characters.
            value = Json(Json::value_t::string);
            if (!r.string_into(value.get_ref<std::string&>())) return fail();
        } else if (c == 't' || c == 'f' || c == 'n') {
            if (r.literal("true")) {
                value = true;
            } else if (r.literal("false")) {
                value = false;
            } else if (r.literal("null")) {
                value = nullptr;
            } else {
                return fail();
            }
        } else if (!r.number(value)) {
            // Stray characters end up here too: in `[1,]` the `]` is tried as a number and
            // refused.
            return fail();
        }

        // Place the value in what holds it; close what ends after it.
        for (;;) {
            // With nothing open the value is the outermost one, and only white space may follow
            // it.
            if (open.empty()) {
                r.skip_space();
                if (!r.at_end()) return fail();
                return value;
            }
            Open& top = open.back();
            if (top.value.is_object()) {
                if (const auto it = top.value.find(top.key); it != top.value.end()) {
                    // The earlier value is wiped before the assignment gives up its storage.
                    app::scrub_json(*it);
                    *it = std::move(value);
                } else {
                    top.value.emplace(std::move(top.key), std::move(value));
                }
            } else {
                top.value.push_back(std::move(value));
            }
            value = nullptr;
            r.skip_space();
            const bool object = top.value.is_object();
            if (r.take(',')) {
                if (object && !member_key(top.key)) return fail();
                break;
            }
            if (!r.take(object ? '}' : ']')) return fail();
            // The finished container becomes the value in hand and the inner loop places it in its
            // parent: in `{"a":[1]}` the 1 enters the array, the array goes under `a`, and the
            // object is returned. The move must precede pop_back, which destroys what `top` refers
            // to.
            value = std::move(top.value);
            open.pop_back();
        }
    }
}

}  // namespace app
