#include "kdbx/xml_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace kdbx::xml_codec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kDecode = make_decode_table();

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
constexpr std::int64_t kEpochOffset = 62135596800;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// YYYY-MM-DDTHH:MM:SS, optional fraction (dropped), then Z, ±HH:MM or nothing (UTC).
std::optional<Time> parse_iso(std::string_view t) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) ||
        t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
        !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
        !digits(t, 17, 2, second))
        return std::nullopt;
    std::size_t pos = 19;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
        if (pos == start) return std::nullopt;
    }
    std::int64_t offset = 0;
    if (pos < t.size()) {
        if (t[pos] == 'Z' || t[pos] == 'z') {
            ++pos;
        } else if (t[pos] == '+' || t[pos] == '-') {
            int oh = 0, om = 0;
            if (!digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' ||
                !digits(t, pos + 4, 2, om) || oh > 23 || om > 59)
                return std::nullopt;
            offset = (oh * 3600 + om * 60) * (t[pos] == '-' ? -1 : 1);
            pos += 6;
        }
    }
    if (pos != t.size()) return std::nullopt;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Time{std::chrono::seconds{days * 86400 + hour * 3600 + minute * 60 + second - offset}};
}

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
            if (count < 2) return std::nullopt;
            ++padding;
            if (++count == 4) {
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
    out.resize(text.size() / 4 * 3);
    const auto n = base64_decode(text, std::span<std::uint8_t>(out));
    out.resize(n.value_or(0));
    return n.has_value();
}

std::optional<Time> parse_time(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '-' || c == ':'; })) return parse_iso(text);
    std::array<std::uint8_t, 8> raw{};
    if (base64_decode(text, raw) != raw.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | raw[static_cast<std::size_t>(i)];
    const auto seconds = static_cast<std::int64_t>(v);
    if (seconds < std::numeric_limits<std::int64_t>::min() + kEpochOffset) return std::nullopt;
    return Time{std::chrono::seconds{seconds - kEpochOffset}};
}

std::uint8_t* time_write(Time time, std::uint8_t* out) {
    const auto v = static_cast<std::uint64_t>(time.time_since_epoch().count()) + static_cast<std::uint64_t>(kEpochOffset);
    std::array<std::uint8_t, 8> raw{};
    for (std::size_t i = 0; i < 8; ++i) raw[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return base64_write(raw, out);
}

}  // namespace kdbx::xml_codec
