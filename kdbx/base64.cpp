/*
 * Turns bytes into base64 text and back, both ways resting on one alphabet. The span form of the
 * decoder does the decoding, in stages that share the read position and the count of bytes
 * written: a fast loop over whole quanta, a shortcut for a padded last quantum, then a
 * symbol-by-symbol loop for whatever is left. The SecureBytes form sizes a buffer for it, and the
 * strict form adds checks before and after.
 */
#include "kdbx/base64.h"

#include <array>
#include <cstdint>

namespace kdbx {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts kAlphabet: a symbol's byte gives its value, 0 to 63, and any other byte, '=' and
// whitespace included, gives -1, so a bad symbol shows by its sign.
constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = make_decode_table();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::uint8_t* base64_write(std::span<const std::uint8_t> data, std::uint8_t* o) {
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        *o++ = static_cast<std::uint8_t>(kAlphabet[(v >> 18) & 63]);
        *o++ = static_cast<std::uint8_t>(kAlphabet[(v >> 12) & 63]);
        *o++ = static_cast<std::uint8_t>(kAlphabet[(v >> 6) & 63]);
        *o++ = static_cast<std::uint8_t>(kAlphabet[v & 63]);
    }
    if (const std::size_t rest = data.size() - i; rest > 0) {
        // The missing bytes count as zero bits: the single byte 0x41 gives v = 0x410000, whose
        // first two symbols have the values 16 and 16, so "QQ==" is written.
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
        *o++ = static_cast<std::uint8_t>(kAlphabet[(v >> 18) & 63]);
        *o++ = static_cast<std::uint8_t>(kAlphabet[(v >> 12) & 63]);
        *o++ = rest == 2 ? static_cast<std::uint8_t>(kAlphabet[(v >> 6) & 63]) : '=';
        *o++ = '=';
    }
    return o;
}

std::optional<std::size_t> base64_decode(std::string_view text, std::span<std::uint8_t> out) {
    std::size_t n = 0;
    // Whole quanta of four symbols, as values are written, four at a time; the first quantum
    // that holds anything else (padding, whitespace, a bad character), and all after it, take
    // the symbol-by-symbol way below, which starts at a quantum's boundary as this one ends.
    std::size_t at = 0;
    for (; at + 4 <= text.size() && n + 3 <= out.size(); at += 4) {
        const std::int32_t a = kDecode[static_cast<unsigned char>(text[at])];
        const std::int32_t b = kDecode[static_cast<unsigned char>(text[at + 1])];
        const std::int32_t c = kDecode[static_cast<unsigned char>(text[at + 2])];
        const std::int32_t d = kDecode[static_cast<unsigned char>(text[at + 3])];
        // A single -1 makes the whole OR negative. Leaving before the write keeps `at` and `n` at
        // the start of this quantum, so the code below can take it up whole.
        if ((a | b | c | d) < 0) break;
        const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[n] = static_cast<std::uint8_t>(v >> 16);
        out[n + 1] = static_cast<std::uint8_t>(v >> 8);
        out[n + 2] = static_cast<std::uint8_t>(v);
        n += 3;
    }
    // A padded last quantum and nothing after it, as every time and UUID ends: decoded at once.
    if (text.size() - at == 4 && text[at + 3] == '=') {
        const std::int32_t a = kDecode[static_cast<unsigned char>(text[at])];
        const std::int32_t b = kDecode[static_cast<unsigned char>(text[at + 1])];
        if (text[at + 2] == '=') {
            if ((a | b) >= 0 && n + 1 <= out.size()) {
                // For "QQ==" both values are 16, and 16 << 2 | 16 >> 4 = 65; the low four bits of
                // b are dropped unchecked.
                out[n] = static_cast<std::uint8_t>(a << 2 | b >> 4);
                return n + 1;
            }
        } else {
            const std::int32_t c = kDecode[static_cast<unsigned char>(text[at + 2])];
            if ((a | b | c) >= 0 && n + 2 <= out.size()) {
                const auto v = static_cast<std::uint32_t>(a << 12 | b << 6 | c);
                out[n] = static_cast<std::uint8_t>(v >> 10);
                out[n + 1] = static_cast<std::uint8_t>(v >> 2);
                return n + 2;
            }
        }
    }
    // A last quantum that failed the tests above comes here too, with nothing written for it yet,
    // and the loop decides.
    text.remove_prefix(at);
    const auto put = [&](std::uint32_t byte) {
        if (n == out.size()) return false;
        out[n++] = static_cast<std::uint8_t>(byte);
        return true;
    };
    std::uint32_t acc = 0;
    int count = 0;    // symbols in the current quantum
    int padding = 0;  // '=' seen; only more padding or whitespace may follow
    for (const char c : text) {
        if (is_space(c)) continue;
        if (c == '=') {
            // Padding can replace only the third and fourth symbols. A '=' after a finished
            // quantum is refused here as well, since count is back at 0.
            if (count < 2) return std::nullopt;
            ++padding;
            if (++count == 4) {
                // Three symbols leave 18 bits in acc and two leave 12; the shifts drop the 2 or 4
                // bits that fill no byte.
                const bool ok = padding == 1 ? put(acc >> 10) && put(acc >> 2) : put(acc >> 4);
                if (!ok) return std::nullopt;
                count = 0;
            }
            continue;
        }
        const std::int8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0 || padding > 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            if (!put(acc >> 16) || !put(acc >> 8) || !put(acc)) return std::nullopt;
            count = 0;
            acc = 0;
        }
    }
    if (count != 0 || padding > 2) return std::nullopt;
    return n;
}

bool base64_decode(std::string_view text, SecureBytes& out) {
    // Four symbols give at most three bytes, so this is room enough; the second resize cuts it to
    // the real size ("QUI=" goes from 3 to 2), or to nothing on failure.
    out.resize(text.size() / 4 * 3);
    const auto n = base64_decode(text, std::span<std::uint8_t>(out));
    out.resize(n.value_or(0));
    return n.has_value();
}

std::optional<SecureBytes> base64_decode_strict(std::string_view text, Base64Bits bits) {
    if (text.size() % 4 != 0 || text.find_first_of(" \t\n\r") != std::string_view::npos) return std::nullopt;
    SecureBytes out;
    if (!base64_decode(text, out)) return std::nullopt;
    if (bits == Base64Bits::Zero && !text.empty()) {
        // The bits of the last symbol that no byte takes: four before "==", two before "=".
        const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
        // "QR==" ends in the value 17, and 17 & 0xF is 1, so it is refused, though it decodes to
        // the same byte as "QQ==".
        const auto last = kDecode[static_cast<unsigned char>(text[text.size() - 1 - padding])];
        if (padding > 0 && (last & (padding == 2 ? 0xF : 0x3)) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace kdbx
