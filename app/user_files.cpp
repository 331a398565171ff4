/*
 * Opens files by path, refuses whatever is not a regular file, and reads the rest through
 * descriptors that close themselves. Both readers get their descriptor from one helper, then call
 * read until it returns zero, trying again when a signal interrupts. One keeps the whole content
 * under a limit; the other hands pieces to a key file reader and returns its result. Hashing is
 * separate and touches no file.
 */
#include "app/user_files.h"

#include "kdbx/key.h"

#include <botan/hash.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Owns one descriptor. A move leaves -1 behind, which the destructor skips, so the descriptor that
// open_regular returns is closed once.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a regular file for reading; `size` receives its size from its metadata.
std::expected<Fd, std::error_code> open_regular(const std::filesystem::path& path, std::uint64_t& size) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused just below.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::unexpected(last_error());
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer holds for the very file that is read
    // later.
    if (::fstat(file.fd, &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

}  // namespace

std::expected<kdbx::SecureBytes, std::error_code> read_file_within(const std::filesystem::path& path,
                                                                   std::uint64_t limit) {
    std::uint64_t size = 0;
    auto opened = open_regular(path, size);
    if (!opened) return std::unexpected(opened.error());
    const Fd& file = *opened;
    if (size > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    // The spare byte lets an unchanged file reach its end without a resize: 10 bytes get a buffer
    // of 11, the first full read leaves room, and the next returns 0.
    kdbx::SecureBytes bytes(static_cast<std::size_t>(size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // A full buffer may have more to come. With a limit of 10, an 11th byte fills it and
            // fails here.
            if (done > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
            // The file grew since its size was read; never hold more than one byte past the limit.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, done + 65536)));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    bytes.resize(done);
    return bytes;
}

std::expected<kdbx::SecureBytes, std::error_code> read_key_file(const std::filesystem::path& path) {
    std::uint64_t size = 0;
    // The size goes unused: key files have no limit here.
    auto file = open_regular(path, size);
    if (!file) return std::unexpected(file.error());
    kdbx::KeyFileReader reader;
    kdbx::SecureBytes piece(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(file->fd, piece.data(), piece.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        // Only the first n bytes are new; the rest of the buffer may hold an earlier piece.
        reader.update(std::span(piece).first(static_cast<std::size_t>(n)));
    }
    return reader.finish();
}

std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(bytes.data(), bytes.size());
    std::array<std::uint8_t, 32> out{};
    hash->final(out.data());
    return out;
}

}  // namespace app
