#include "shell/byte_values.h"

#include <algorithm>

namespace shell {

std::optional<std::string> bytes_from_values(std::string_view list) {
    if (list.size() < 2 || list.front() != '[' || list.back() != ']') return std::nullopt;
    std::string out;
    // At most one byte for every two characters ("1,").
    out.reserve(list.size() / 2);
    std::size_t i = 1;
    const std::size_t end = list.size() - 1;
    if (i == end) return out;
    for (;;) {
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < end && list[i] >= '0' && list[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(list[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && list[i - digits] == '0')) {
            Botan::secure_scrub_memory(out.data(), out.capacity());
            return std::nullopt;
        }
        out.push_back(static_cast<char>(value));
        if (i == end) return out;
        if (list[i] != ',') {
            Botan::secure_scrub_memory(out.data(), out.capacity());
            return std::nullopt;
        }
        ++i;
    }
}

Botan::secure_vector<char> values_from_bytes(std::string_view bytes) {
    Botan::secure_vector<char> out;
    out.reserve(bytes.size() * 4 + 3);
    out.push_back('[');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k > 0) out.push_back(',');
        const auto b = static_cast<unsigned char>(bytes[k]);
        if (b >= 100) out.push_back(static_cast<char>('0' + b / 100));
        if (b >= 10) out.push_back(static_cast<char>('0' + b / 10 % 10));
        out.push_back(static_cast<char>('0' + b % 10));
    }
    out.push_back(']');
    out.push_back('\0');
    return out;
}

std::vector<std::size_t> reply_piece_ends(std::string_view text, std::size_t piece_bytes, std::size_t max_pieces) {
    const std::size_t count = std::clamp<std::size_t>(text.size() / std::max<std::size_t>(piece_bytes, 1), 1,
                                                      std::max<std::size_t>(max_pieces, 1));
    std::vector<std::size_t> ends;
    ends.reserve(count);
    for (std::size_t k = 1; k < count; ++k) {
        std::size_t end = text.size() / count * k;
        // Back to the first byte of the character it falls in: never a continuation byte.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        if (end > (ends.empty() ? 0 : ends.back())) ends.push_back(end);
    }
    ends.push_back(text.size());
    return ends;
}

}  // namespace shell
