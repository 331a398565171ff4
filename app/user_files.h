// Files the user names for import and attachment: only regular files, read whole up to a limit.
#pragma once

#include "kdbx/model.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace app {

// The whole content of a regular file of at most `limit` bytes. A larger file fails with
// `std::errc::file_too_large` after its size was seen (from its metadata, or while reading a
// file that grows): at most `limit` + 1 bytes are ever read.
std::expected<kdbx::SecureBytes, std::error_code> read_file_within(const std::filesystem::path& path,
                                                                   std::uint64_t limit);

// The bytes that stand for a key file (kdbx::KeyFileReader::finish) of a regular file read in
// pieces: a key file of any size costs at most about a mebibyte of memory.
std::expected<kdbx::SecureBytes, std::error_code> read_key_file(const std::filesystem::path& path);

std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes);

}  // namespace app
