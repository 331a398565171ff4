/*
 * Reads and hashes regular files, and replaces a file by way of a temporary sibling in the same
 * folder. Failures are returned as error codes, two of them in a category of their own whose texts
 * come from the catalogue. Each descriptor opened here is held by an Fd, so early returns close
 * it. A replacement depends on its order: write, sync, close, rename, then sync the folder, so
 * that the target name leads to either the old content or the complete new one.
 */
#include "core/files.h"

#include "core/errors.h"

#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/system_rng.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace core {
namespace fs = std::filesystem;

namespace {

class FileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quillmar-file"; }
    std::string message(int value) const override {
        switch (static_cast<FileErrc>(value)) {
        case FileErrc::NotRegular:
            return tr(texts::not_regular_file);
        case FileErrc::NoSpace:
            return tr(texts::no_space_left);
        }
        return "unknown file error";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        // Lets callers compare with std::errc::no_space_on_device and match this code too,
        // including when it stands for an exceeded quota.
        if (static_cast<FileErrc>(value) == FileErrc::NoSpace) return std::errc::no_space_on_device;
        return {value, *this};
    }
};

// Counted in hex digits and kept even, since temporary_name asks for half as many random bytes.
constexpr std::size_t kTempDigits = 12;

// A full disk shows as ENOSPC or as a quota; both are reported as our own text.
std::error_code write_error(int err) {
    if (err == ENOSPC || err == EDQUOT) return FileErrc::NoSpace;
    return {err, std::generic_category()};
}

}  // namespace

const std::error_category& file_category() {
    // Error categories are compared by address, so there must be just one object.
    static const FileCategory category;
    return category;
}

std::error_code make_error_code(FileErrc e) { return {static_cast<int>(e), file_category()}; }

// Call it directly after the failed call, before anything else can overwrite errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::error_code Fd::close() {
    if (fd_ < 0) return {};
    // The descriptor is given up before the result is known, so a failed close is not repeated by
    // the destructor. The result matters because some file systems report a failed write only
    // here.
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? std::error_code{} : write_error(errno);
}

std::expected<kdbx::SecureBytes, std::error_code> read_regular_file(const fs::path& path, std::uint64_t limit) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused just below.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (!file) return std::unexpected(last_error());
    return read_regular_fd(file.get(), limit);
}

// Reads from the descriptor's current position and leaves closing it to the caller. The reported
// size is only a first guess; the limit is enforced on the bytes actually read.
std::expected<kdbx::SecureBytes, std::error_code> read_regular_fd(int fd, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileErrc::NotRegular));
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    // The spare byte lets the end be found without growing the buffer: a 100-byte file gets 101
    // bytes, the first read fills 100 and the next returns 0.
    kdbx::SecureBytes bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) return std::unexpected(std::make_error_code(std::errc::file_too_large));
            // The file grew since its size was read; never hold more than one byte past the limit.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, done + 65536)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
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

// Holds one buffer however large the file is. Each span is valid only during its call, and pieces
// handed over before a read error are not taken back.
std::expected<void, std::error_code> read_regular_pieces(
    const fs::path& path, const std::function<void(std::span<const std::uint8_t>)>& piece) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (!file) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileErrc::NotRegular));
    kdbx::SecureBytes buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) return {};
        piece(std::span(buffer).first(static_cast<std::size_t>(n)));
    }
}

std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return write_error(errno);
        }
        // No progress without an error would otherwise loop forever, so it is reported as a full
        // disk.
        if (n == 0) return FileErrc::NoSpace;
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Sha256 sha256_of(std::span<const std::uint8_t> bytes) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(bytes.data(), bytes.size());
    Sha256 out{};
    hash->final(out.data());
    return out;
}

std::expected<Sha256, std::error_code> sha256_of_file(const fs::path& path) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    auto read = read_regular_pieces(path, [&hash](std::span<const std::uint8_t> piece) {
        hash->update(piece.data(), piece.size());
    });
    if (!read) return std::unexpected(read.error());
    Sha256 out{};
    hash->final(out.data());
    return out;
}

// `count` is in bytes, so the text is twice as long. The digits are lower case, the only form
// is_temporary_name accepts.
std::string random_hex(std::size_t count) {
    std::vector<std::uint8_t> random(count);
    Botan::system_rng().randomize(random.data(), random.size());
    return Botan::hex_encode(random, false);
}

std::string temporary_name(std::string_view file_name) {
    return "." + std::string(file_name) + "." + random_hex(kTempDigits / 2) + ".tmp";
}

bool is_temporary_name(std::string_view candidate, std::string_view file_name) {
    // Dot, name, dot, digits and ".tmp": for "a.kdbx" that is 1 + 6 + 1 + 12 + 4 = 24. Comparing
    // the size first keeps the later index accesses in range.
    const std::size_t size = 1 + file_name.size() + 1 + kTempDigits + 4;
    if (candidate.size() != size || candidate[0] != '.' || candidate.substr(1, file_name.size()) != file_name ||
        candidate[1 + file_name.size()] != '.' || !candidate.ends_with(".tmp"))
        return false;
    for (char c : candidate.substr(2 + file_name.size(), kTempDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// O_EXCL makes an existing name an error instead of reusing that file. The file starts as 0600, so
// it is never wider than that before `mode` is applied. On success the caller must rename or
// remove it.
std::expected<TempFile, std::error_code> create_temporary(int dir_fd, std::string_view file_name, mode_t mode) {
    TempFile t;
    t.name = temporary_name(file_name);
    t.fd = Fd{::openat(dir_fd, t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!t.fd) return std::unexpected(last_error());
    // The mode is set on the descriptor: the open's mode is narrowed by the umask.
    if (::fchmod(t.fd.get(), mode) != 0) {
        // Saved first, because unlinkat may change errno.
        const auto ec = last_error();
        ::unlinkat(dir_fd, t.name.c_str(), 0);
        return std::unexpected(ec);
    }
    return t;
}

// The result is dropped because the rename has already happened. A folder opened with O_PATH
// cannot be synced, and the call then simply fails.
void sync_folder(int dir_fd) { (void)::fsync(dir_fd); }

std::error_code write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    fs::path dir = path.parent_path();
    // A bare file name has no parent path, and opening an empty path would fail.
    if (dir.empty()) dir = ".";
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::make_error_code(std::errc::is_a_directory);
    Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A folder may allow writing and searching but not reading. O_PATH needs no read permission
    // and still serves openat, renameat and unlinkat.
    if (!folder && errno == EACCES) folder = Fd{::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!folder) return last_error();
    auto temp = create_temporary(folder.get(), name, mode);
    if (!temp) return temp.error();
    std::error_code ec = write_all(temp->fd.get(), bytes);
    // Must come before the rename, or a crash could leave the target name on a file whose content
    // never reached the disk.
    if (!ec && ::fsync(temp->fd.get()) != 0) ec = write_error(errno);
    // The close runs even after an error, but the first error is the one kept.
    if (const auto closed = temp->fd.close(); !ec) ec = closed;
    if (!ec && ::renameat(folder.get(), temp->name.c_str(), folder.get(), name.c_str()) != 0) ec = last_error();
    if (ec) {
        ::unlinkat(folder.get(), temp->name.c_str(), 0);
        return ec;
    }
    sync_folder(folder.get());
    return {};
}

}  // namespace core
