// Reading QR codes from pictures, for importing one-time-code secrets.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace app {

using QrResult = std::expected<std::vector<std::string>, std::string>;

// The picture as a data URL, or bare Base64.
QrResult qr_decode_body(std::string_view data);
// The picture as a file of at most 40 MiB.
QrResult qr_decode_file_body(const std::string& path);
// An encoded PNG, JPEG or BMP picture: the texts of every QR code found, possibly none.
QrResult decode_qr_image(std::span<const std::uint8_t> bytes);
// An 8-bit greyscale picture, row by row.
std::vector<std::string> scan_qr_grids(std::span<const std::uint8_t> grey, int width, int height);

}  // namespace app
