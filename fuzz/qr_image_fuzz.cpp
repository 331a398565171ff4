// Fuzz target for the QR picture reader (PNG, JPEG, BMP). Pictures whose header gives a side over
// 1024 are skipped: decoding and scanning cost grows with the area, and nothing in the reader
// depends on size. The size is read here, not by stb_image, so that the reader's own checks come
// before any parse of the file.
#include "app/qr_decode.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
std::uint32_t le32_abs(const std::uint8_t* p) {
    const auto v = static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                             std::uint32_t{p[3]} << 24);
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// The larger side given by a PNG's IHDR, a BMP's info header or a JPEG's first frame header.
std::uint32_t largest_side(std::span<const std::uint8_t> b) {
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P') return std::max(be32(&b[16]), be32(&b[20]));
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') return std::max(le32_abs(&b[18]), le32_abs(&b[22]));
    std::uint32_t side = 0;
    for (std::size_t p = 2; p + 9 <= b.size(); ++p) {
        const std::uint8_t m = b[p + 1];
        if (b[p] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            side = std::max({side, be16(&b[p + 5]), be16(&b[p + 7])});
    }
    return side;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20 || largest_side({data, size}) > 1024) return 0;
    (void)app::decode_qr_image({data, size});
    return 0;
}
