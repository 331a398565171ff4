#include "app/qr_decode.h"

#include "app/qr_libraries.h"
#include "core/errors.h"

#include "kdbx/base64.h"
#include <stb_image.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace app {
namespace {

constexpr std::uintmax_t kMaxFileBytes = 41943040;  // 40 MiB
constexpr int kMaxSide = 2000;
constexpr std::uint64_t kMaxPixels = 256ull << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Only the formats the interface offers are decoded, whatever else the decoder knows.
bool recognised_format(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::equal(png, png + 8, b.begin())) return true;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    return b.size() >= 2 && b[0] == 'B' && b[1] == 'M';
}

// Whether every Huffman table that the JPEG's markers define holds at most 256 codes. The
// decoder builds tables of 256 entries and trusts the counts, so larger ones write past them.
// The markers are walked as the decoder walks them: segments by their length, and byte by byte
// elsewhere (entropy-coded data, junk between segments) to the next 0xFF that is not stuffing
// or a restart marker.
bool jpeg_huffman_tables_fit(std::span<const std::uint8_t> b) {
    std::size_t p = 2;
    while (p < b.size()) {
        if (b[p++] != 0xFF) continue;
        while (p < b.size() && b[p] == 0xFF) ++p;
        if (p >= b.size()) break;
        const std::uint8_t marker = b[p++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9 || p + 2 > b.size()) break;
        const std::size_t end = p + (std::size_t{b[p]} << 8 | b[p + 1]);
        if (marker == 0xC4) {
            // The decoder reads zeros past the end of the file, so a cut-off table counts too.
            for (std::size_t t = p + 2; t < end && t < b.size();) {
                std::size_t codes = 0;
                for (std::size_t i = t + 1; i <= t + 16 && i < b.size(); ++i) codes += b[i];
                if (codes > 256) return false;
                t += 17 + codes;
            }
        }
        p = std::max(end, p + 2);
    }
    return true;
}

std::string cannot_open() {
    return core::tr(core::texts::image_unreadable);
}

std::string no_reader() {
    return core::tr(core::texts::qr_reader_missing);
}

}  // namespace

std::vector<std::string> scan_qr_grids(std::span<const std::uint8_t> grey, int width, int height) {
    const QrLibraries* qr = qr_libraries();
    if (!qr) return {};
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(grey.data(), width, height, ZXing::ImageFormat::Lum);
    std::vector<std::string> texts;
    for (const auto& result : qr->read_barcodes(view, hints))
        if (result.isValid()) texts.push_back(qr->result_text(&result));
    return texts;
}

QrResult decode_qr_image(std::span<const std::uint8_t> bytes) {
    if (!recognised_format(bytes) || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return std::unexpected(cannot_open());
    if (bytes[0] == 0xFF && !jpeg_huffman_tables_fit(bytes)) return std::unexpected(cannot_open());
    const QrLibraries* qr = qr_libraries();
    if (!qr) return std::unexpected(no_reader());
    int width = 0, height = 0, channels = 0;
    // Refuse pictures whose pixels alone would take gigabytes before decoding them.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
        return std::unexpected(cannot_open());
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 1),
        stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) return std::unexpected(cannot_open());

    std::vector<std::uint8_t> grey;
    if (width > kMaxSide || height > kMaxSide) {
        const double scale = std::min(double(kMaxSide) / width, double(kMaxSide) / height);
        const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
        grey.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        qr->resize(pixels.get(), width, height, 0, grey.data(), w, h, 0, 1, STBIR_ALPHA_CHANNEL_NONE, 0,
                   STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
        width = w;
        height = h;
    } else {
        grey.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    pixels.reset();

    auto texts = scan_qr_grids(grey, width, height);
    if (!texts.empty()) return texts;
    // Light codes on a dark background.
    for (auto& v : grey) v = static_cast<std::uint8_t>(255 - v);
    return scan_qr_grids(grey, width, height);
}

QrResult qr_decode_body(std::string_view data) {
    if (const auto at = data.find(";base64,"); at != std::string_view::npos) data.remove_prefix(at + 8);
    while (!data.empty() && is_space(data.front())) data.remove_prefix(1);
    while (!data.empty() && is_space(data.back())) data.remove_suffix(1);
    // The empty text is valid: it holds no bytes.
    const auto bytes = kdbx::base64_decode_strict(data, kdbx::Base64Bits::Any);
    if (!bytes) return std::unexpected(core::tr(core::texts::image_invalid));
    return decode_qr_image(*bytes);
}

QrResult qr_decode_file_body(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return std::unexpected(ec.message());
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(core::tr(core::texts::not_regular_file));
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(ec.message());
    if (size > kMaxFileBytes)
        return std::unexpected(core::tr(core::texts::image_too_large));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    // Read at most one byte past the limit, in case the file grew since it was measured.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::unexpected(std::make_error_code(std::errc::io_error).message());
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxFileBytes)
        return std::unexpected(core::tr(core::texts::image_too_large));
    return decode_qr_image(bytes);
}

}  // namespace app
