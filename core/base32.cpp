#include "core/base32.h"

#include <botan/base32.h>

namespace core {

// Ours rather than Botan's, which reads secrets otherwise: it takes "=" anywhere (MZ=XW),
// refuses padding after a whole group (GEZDGNBV====) and makes a further byte of the bits
// after the last whole one (MZX gives two bytes, and so another code).
std::optional<kdbx::SecureBytes> base32_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    kdbx::SecureBytes out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= '2' && c <= '7') v = c - '2' + 26;
        else return std::nullopt;
        bits = (bits << 5) | static_cast<std::uint32_t>(v);
        count += 5;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
            bits &= (1u << count) - 1;
        }
    }
    bits = 0;
    return out;
}

// Botan's, its padding left out; the last group is filled with zero bits.
kdbx::SecureString base32_encode(std::span<const std::uint8_t> bytes) {
    Botan::secure_vector<char> text((bytes.size() + 4) / 5 * 8);
    std::size_t consumed = 0;
    std::size_t n = Botan::base32_encode(text.data(), bytes.data(), bytes.size(), consumed, true);
    while (n > 0 && text[n - 1] == '=') --n;
    return kdbx::SecureString(std::string_view(text.data(), n));
}

}  // namespace core
