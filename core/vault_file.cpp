// Opening and saving vault files.
#include "core/vault_file.h"

#include "core/files.h"
#include "kdbx/reader.h"
#include "kdbx/writer.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace core {
namespace fs = std::filesystem;

namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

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
        if (auto r = key.set_key_file(*credentials.key_file); !r)
            return fail(CoreError::of(ErrorKind::InvalidKeyFile));
    }
    return key;
}

CoreResult<Vault> vault_open_bytes(std::span<const std::uint8_t> bytes, const Credentials& credentials) {
    if (bytes.size() < 12 || le32(bytes, 0) != 0x9AA2D903) return fail(CoreError::of(ErrorKind::NotKeePass));
    const std::uint32_t sig2 = le32(bytes, 4);
    if (sig2 == 0xB54BFB65) return fail(CoreError::of(ErrorKind::Kdb1Unsupported));
    if (sig2 != 0xB54BFB67) return fail(CoreError::of(ErrorKind::NotKeePass));
    const Version version{le16(bytes, 10), le16(bytes, 8)};
    if (version.major != 3 && version.major != 4)
        return fail(CoreError::version(version.major, version.minor));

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
    auto bytes = read_regular_file(path);
    if (!bytes) return fail(CoreError::io_error(bytes.error()));
    return vault_open_bytes(*bytes, credentials);  // secure_vector wipes the file bytes on return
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

    const fs::path backup = dir / (name.native() + ".bak");

    // The saved file keeps the permission bits of the file it replaces; a new one is private.
    mode_t mode = 0600;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) mode = st.st_mode & 07777;

    Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!folder) return fail(CoreError::io_error(last_error()));
    auto temp = create_temporary(folder.get(), name.native(), mode);
    if (!temp) return fail(CoreError::io_error(temp.error()));
    const fs::path tmp = dir / temp->name;
    std::error_code ec = write_all(temp->fd.get(), bytes);
    if (!ec && ::fsync(temp->fd.get()) != 0) ec = last_error();
    if (const auto closed = temp->fd.close(); !ec) ec = closed;
    if (!ec && exists) fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(CoreError::io_error(ec));
    }
    sync_folder(folder.get());
    return sha256_of(bytes);
}

}  // namespace core
