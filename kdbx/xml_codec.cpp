/*
 * Converts times between their text forms and a count of seconds from the Unix epoch. parse_time
 * trims the text and picks a form by its characters: ISO text is checked field by field and turned
 * into days, while base64 is read as a little-endian count and shifted by kEpochOffset. time_write
 * reverses the base64 path only, so a time read as ISO text is written back as base64.
 */
#include "kdbx/xml_codec.h"

#include "kdbx/base64.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace kdbx::xml_codec {
namespace {

// Seconds from 0001-01-01T00:00:00Z to the Unix epoch.
constexpr std::int64_t kEpochOffset = 62135596800;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here, and the -3 relies on unsigned wraparound. For 1 April, (153 * 1 + 2)
    // / 5 gives 31, the days of March.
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
    // The size test must come before t[4], as it keeps the fixed indexes up to 18 within the text.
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
            // Local time ahead of UTC has a positive offset, subtracted below: 12:00:00+02:00
            // becomes 10:00:00Z.
            offset = (oh * 3600 + om * 60) * (t[pos] == '-' ? -1 : 1);
            pos += 6;
        }
    }
    if (pos != t.size()) return std::nullopt;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays. Second 60 is accepted and runs into the next
    // minute, so 23:59:60 equals midnight.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Time{std::chrono::seconds{days * 86400 + hour * 3600 + minute * 60 + second - offset}};
}

}  // namespace

std::optional<Time> parse_time(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // Neither character belongs to the standard base64 alphabet, so one occurrence settles the
    // form.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '-' || c == ':'; })) return parse_iso(text);
    std::array<std::uint8_t, 8> raw{};
    if (base64_decode(text, raw) != raw.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | raw[static_cast<std::size_t>(i)];
    const auto seconds = static_cast<std::int64_t>(v);
    // Keeps the subtraction below from overflowing a signed integer.
    if (seconds < std::numeric_limits<std::int64_t>::min() + kEpochOffset) return std::nullopt;
    return Time{std::chrono::seconds{seconds - kEpochOffset}};
}

std::uint8_t* time_write(Time time, std::uint8_t* out) {
    // Added as unsigned, where overflow wraps instead of being undefined.
    const auto v = static_cast<std::uint64_t>(time.time_since_epoch().count()) + static_cast<std::uint64_t>(kEpochOffset);
    std::array<std::uint8_t, 8> raw{};
    for (std::size_t i = 0; i < 8; ++i) raw[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return base64_write(raw, out);
}

}  // namespace kdbx::xml_codec
