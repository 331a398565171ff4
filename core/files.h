// Files on disk: reading a regular file within a limit, writing a file atomically with its
// mode, hashing bytes, random file names and an owned file descriptor.
#pragma once

#include "kdbx/model.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace core {

// Failures whose text is ours, in the current language. `NoSpace` compares equal to
// std::errc::no_space_on_device.
enum class FileErrc { NotRegular = 1, NoSpace };
const std::error_category& file_category();
std::error_code make_error_code(FileErrc e);

// An open file descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    // Closes now and answers the close's error (a late write error shows here).
    std::error_code close();

private:
    int fd_ = -1;
};

// errno as an error code.
std::error_code last_error();

inline constexpr std::uint64_t kNoFileLimit = std::numeric_limits<std::uint64_t>::max() - 1;

// The whole content of a regular file of at most `limit` bytes. Anything else (a directory, a
// FIFO, a device) fails with `FileErrc::NotRegular`; a larger file with
// std::errc::file_too_large after its size was seen (from its metadata, or while reading a file
// that grows): at most `limit` + 1 bytes are ever read.
std::expected<kdbx::SecureBytes, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                    std::uint64_t limit = kNoFileLimit);
// The same on an open descriptor, from its current offset.
std::expected<kdbx::SecureBytes, std::error_code> read_regular_fd(int fd, std::uint64_t limit = kNoFileLimit);

// Reads a regular file in pieces, handing each to `piece`, so that a file of any size costs one
// small buffer; the same checks and failures as read_regular_file, without a limit.
std::expected<void, std::error_code> read_regular_pieces(
    const std::filesystem::path& path, const std::function<void(std::span<const std::uint8_t>)>& piece);

// Writes all of `bytes`; a write that makes no progress (a full disk) is `FileErrc::NoSpace`.
std::error_code write_all(int fd, std::span<const std::uint8_t> bytes);

using Sha256 = std::array<std::uint8_t, 32>;
Sha256 sha256_of(std::span<const std::uint8_t> bytes);
// The SHA-256 of a regular file's bytes, read in pieces (read_regular_pieces' checks and failures).
std::expected<Sha256, std::error_code> sha256_of_file(const std::filesystem::path& path);

// `count` random bytes from the system's generator as lower-case hexadecimal digits.
std::string random_hex(std::size_t count);

// A hidden temporary name beside a file: ".NAME.<12 hex digits>.tmp".
std::string temporary_name(std::string_view file_name);
// Whether `candidate` is a temporary name made by `temporary_name` for `file_name`.
bool is_temporary_name(std::string_view candidate, std::string_view file_name);

// Creates a temporary file beside `file_name` in the folder `dir_fd`, exclusively and never
// through a link, with `mode` applied. Answers the descriptor and the name.
struct TempFile {
    Fd fd;
    std::string name;
};
std::expected<TempFile, std::error_code> create_temporary(int dir_fd, std::string_view file_name, mode_t mode);

// Flushes a folder's entries (a rename in it) to the device; failures are ignored.
void sync_folder(int dir_fd);

// Writes `bytes` to `path` through a temporary file in its folder (created exclusively, flushed,
// renamed over the target), so a reader sees the old content or the new, never a part. The file
// gets `mode`. On failure nothing is left behind and the target is unchanged.
std::error_code write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                      mode_t mode);

}  // namespace core

template <>
struct std::is_error_code_enum<core::FileErrc> : std::true_type {};
