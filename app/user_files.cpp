#include "app/user_files.h"

#include <botan/hash.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<kdbx::SecureBytes, std::error_code> read_file_within(const std::filesystem::path& path,
                                                                   std::uint64_t limit) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused just below.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    kdbx::SecureBytes bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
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

std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(bytes.data(), bytes.size());
    std::array<std::uint8_t, 32> out{};
    hash->final(out.data());
    return out;
}

}  // namespace app
