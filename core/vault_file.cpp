// Opening and saving vault files.
#include "core/vault_file.h"

#include "kdbx/header.h"
#include "kdbx/reader.h"
#include "kdbx/writer.h"

#include <botan/hash.h>
#include <botan/system_rng.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace core {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Follows symbolic links so that saving replaces the file they point to, not the link.
fs::path resolve_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Writes all bytes to a new file that must not exist yet, flushed to the device.
std::error_code write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    std::error_code ec;
    if (::fchmod(fd, mode) != 0) ec = last_error();
    std::size_t done = 0;
    while (!ec && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = last_error();
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (!ec && ::fsync(fd) != 0) ec = last_error();
    if (::close(fd) != 0 && !ec) ec = last_error();
    return ec;
}

void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Credentials credentials_from_password(std::span<const std::uint8_t> password) {
    Credentials c;
    c.password = kdbx::SecureBytes(password.begin(), password.end());
    return c;
}

Credentials credentials_from_password(std::string_view password) {
    return credentials_from_password(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

void credentials_set_key_file(Credentials& credentials, std::span<const std::uint8_t> key_file) {
    credentials.key_file.reset();  // secure_vector wipes on release
    credentials.key_file = kdbx::SecureBytes(key_file.begin(), key_file.end());
}

CoreResult<kdbx::CompositeKey> make_vault_key(const Credentials& credentials) {
    if (!credentials.password && !credentials.key_file) return fail(CoreError::of(ErrorKind::NoCredentials));
    kdbx::CompositeKey key;
    if (credentials.password) key.set_password(*credentials.password);
    if (credentials.key_file) {
        if (auto r = key.set_key_file(*credentials.key_file); !r) return fail(from_key_error(r.error()));
    }
    return key;
}

CoreResult<Vault> vault_open_bytes(std::span<const std::uint8_t> bytes, const Credentials& credentials) {
    const auto signature = kdbx::read_signature(bytes);
    if (!signature) return fail(from_read_error(signature.error()));
    const Version version{signature->major, signature->minor};

    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());

    auto db = kdbx::read_database(bytes, *key);
    if (!db) {
        CoreError e = from_read_error(db.error());
        if (e.kind == ErrorKind::UnsupportedVersion) e = CoreError::version(version.major, version.minor);
        return fail(std::move(e));
    }
    // Everything is held as KDBX 4.1 in memory; a 3.1 file keeps its cipher and KDF.
    if (db->format.major != 4) {
        db->format.major = 4;
        db->format.minor = 0;
        db->format.inner = kdbx::InnerCipher::ChaCha20;
    }
    if (db->format.minor == 0) db->format.minor = 1;
    // Other programs refuse KDBX 4 files without an inner stream cipher; protect with ChaCha20.
    if (db->format.inner == kdbx::InnerCipher::None) db->format.inner = kdbx::InnerCipher::ChaCha20;
    return Vault{std::move(*db), version};
}

CoreResult<Vault> vault_open_path(const fs::path& path, const Credentials& credentials) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(CoreError::io_error(last_error()));
    kdbx::SecureBytes bytes;
    std::error_code size_ec;
    const auto size = fs::file_size(path, size_ec);
    if (!size_ec) bytes.reserve(size);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(CoreError::io_error(std::make_error_code(std::errc::io_error)));
    return vault_open_bytes(bytes, credentials);  // secure_vector wipes the file bytes on return
}

CoreResult<kdbx::SecureBytes> vault_to_bytes(const kdbx::Database& db, const Credentials& credentials) {
    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());
    auto bytes = kdbx::write_database(db, *key);
    if (!bytes) return fail(from_write_error(bytes.error()));
    return std::move(*bytes);
}

CoreResult<FileHash> vault_save_to_path(const kdbx::Database& db, const fs::path& target_path,
                                        const Credentials& credentials) {
    auto bytes = vault_to_bytes(db, credentials);
    if (!bytes) return fail(bytes.error());
    return vault_write_bytes(*bytes, target_path);
}

CoreResult<FileHash> vault_write_bytes(std::span<const std::uint8_t> bytes, const fs::path& target_path) {
    // A trailing separator is ignored when the last component is taken.
    std::string text = target_path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path path = resolve_links(fs::path(text));
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == ".." || text == "/")
        return fail(CoreError::invalid("path has no file name", "caminho sem nome de ficheiro"));
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";

    std::uint8_t random[6];
    Botan::system_rng().randomize(random, sizeof random);
    std::string digits;
    for (auto b : random) digits += fmt::format("{:02x}", b);
    const fs::path tmp = dir / ("." + name.native() + "." + digits + ".tmp");
    const fs::path backup = dir / (name.native() + ".bak");

    // The saved file keeps the permission bits of the file it replaces; a new one is private.
    mode_t mode = 0600;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) mode = st.st_mode & 07777;

    std::error_code ec = write_new_file(tmp, bytes, mode);
    if (ec) {
        std::error_code ignored;
        if (ec.value() != EEXIST) fs::remove(tmp, ignored);
        return fail(CoreError::io_error(ec));
    }
    if (exists) fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(CoreError::io_error(ec));
    }
    sync_directory(dir);
    FileHash hash{};
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    sha->update(bytes.data(), bytes.size());
    sha->final(hash.data());
    return hash;
}

}  // namespace core
