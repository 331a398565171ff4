// Opening and saving vault files.
#include "core/vault_file.h"

#include "core/files.h"
#include "core/saving.h"
#include "core/vault_save.h"
#include "kdbx/header.h"
#include "kdbx/reader.h"
#include "kdbx/writer.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace core {
namespace fs = std::filesystem;

// Copies the bytes. An empty password still counts as present, which make_vault_key treats
// differently from no password at all.
Credentials credentials_from_password(std::span<const std::uint8_t> password) {
    Credentials c;
    c.password = kdbx::SecretBytes(password.begin(), password.end());
    return c;
}

Credentials credentials_from_password(std::string_view password) {
    return credentials_from_password(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

// Replaces the key file and leaves the password alone. The span must not point into the old key
// file, which is freed before the new bytes are copied.
void credentials_set_key_file(Credentials& credentials, std::span<const std::uint8_t> key_file) {
    credentials.key_file.reset();  // wiped as it is freed
    credentials.key_file = kdbx::SecretBytes(key_file.begin(), key_file.end());
}

// Tests whether each part is present, not whether it is empty; either one alone is enough. Only
// the key file can be refused here, and its error is translated for the caller.
CoreResult<kdbx::CompositeKey> make_vault_key(const Credentials& credentials) {
    if (!credentials.password && !credentials.key_file) return fail(CoreError::of(ErrorKind::NoCredentials));
    kdbx::CompositeKey key;
    if (credentials.password) key.set_password(*credentials.password);
    if (credentials.key_file) {
        if (auto r = key.set_key_file(*credentials.key_file); !r) return fail(from_key_error(r.error()));
    }
    return key;
}

namespace {

// Opens the file read by `in`, whose first bytes are `start` (the signature and version, checked
// before the key is made).
CoreResult<Vault> open_stream(kdbx::FileInput& in, std::span<const std::uint8_t> start, const Credentials& credentials,
                              const kdbx::DerivedKey* known, FileHash* hash) {
    // A file of another kind is refused here, before any work on the key. The version is kept
    // apart because the database's own format is raised further down.
    const auto signature = kdbx::read_signature(start);
    if (!signature) return fail(from_read_error(signature.error()));
    const Version version{signature->major, signature->minor};

    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());

    // A working copy, so the caller's known key stays unchanged; what read_database leaves in it
    // goes into the returned vault.
    kdbx::DerivedKey derived = known ? *known : kdbx::DerivedKey{};
    auto db = kdbx::read_database(in, *key, &derived);
    if (db && hash) {
        // Comes after the database has been read from the same stream. When opening fails, the
        // caller's hash is not written.
        auto digest = in.finish();
        if (!digest) return fail(from_read_error(digest.error()));
        *hash = *digest;
    }
    if (!db) {
        CoreError e = from_read_error(db.error());
        // Rebuilt from the version read at the start, so the message names the one in the file.
        if (e.kind == ErrorKind::UnsupportedVersion) e = CoreError::version(version.major, version.minor);
        return fail(std::move(e));
    }
    // Everything is held as KDBX 4.1 in memory; a 3.1 file keeps its cipher and KDF.
    if (db->format.major != 4) {
        // A 3.1 file becomes 4.0 here and 4.1 just below, while the vault's opened_version still
        // says 3.1.
        db->format.major = 4;
        db->format.minor = 0;
        db->format.inner = kdbx::InnerCipher::ChaCha20;
    }
    if (db->format.minor == 0) db->format.minor = 1;
    // Other programs refuse KDBX 4 files without an inner stream cipher; protect with ChaCha20.
    if (db->format.inner == kdbx::InnerCipher::None) db->format.inner = kdbx::InnerCipher::ChaCha20;
    return Vault{std::move(*db), version, std::move(derived)};
}

}  // namespace

CoreResult<Vault> vault_open_bytes(std::span<const std::uint8_t> bytes, const Credentials& credentials,
                                   const kdbx::DerivedKey* known) {
    kdbx::FileInput in(bytes);
    // The whole buffer serves as the start too. No hash is asked for, as the caller holds the
    // bytes.
    return open_stream(in, bytes, credentials, known, nullptr);
}

CoreResult<Vault> vault_open_fd(int fd, const Credentials& credentials, const kdbx::DerivedKey* known, FileHash* hash) {
    std::uint8_t start[12] = {};
    ssize_t n = -1;
    // pread leaves the file position where it is, so the FileInput made below still reads from the
    // first byte. A call interrupted by a signal is repeated. A file shorter than the buffer
    // yields a shorter span, so the signature check sees only bytes that were read.
    do n = ::pread(fd, start, sizeof start, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return fail(CoreError::io_error(last_error()));
    kdbx::FileInput in(fd);
    return open_stream(in, std::span(start).first(static_cast<std::size_t>(n)), credentials, known, hash);
}

CoreResult<Vault> vault_open_path(const fs::path& path, const Credentials& credentials, FileHash* hash) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused just below.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (!file) return fail(CoreError::io_error(last_error()));
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the path is replaced in between.
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return fail(CoreError::io_error(last_error()));
    if (!S_ISREG(st.st_mode)) return fail(CoreError::io_error(make_error_code(FileErrc::NotRegular)));
    // The descriptor is owned here and closes on return, after the vault has been read completely.
    return vault_open_fd(file.get(), credentials, nullptr, hash);
}

// Has three outcomes: an error, an empty optional when there is no file, or the vault.
CoreResult<std::optional<Vault>> vault_open_saved(VaultSave& save, const Credentials& credentials,
                                                  const kdbx::DerivedKey* known, FileHash* hash) {
    std::optional<Vault> vault;
    FileHash digest{};
    // read_through runs this only when the file exists. The digest returned is stored in the save
    // together with the file's metadata, and commit_from later compares the file with that record.
    auto read = save.read_through([&](int fd) -> CoreResult<Sha256> {
        auto opened = vault_open_fd(fd, credentials, known, &digest);
        if (!opened) return fail(opened.error());
        vault = std::move(*opened);
        return digest;
    });
    if (!read) return fail(read.error());
    // Without a file the caller's hash keeps its former value.
    if (vault && hash) *hash = digest;
    return vault;
}

CoreResult<std::optional<FileHash>> vault_commit(VaultSave& save, Vault& vault, const Credentials& credentials) {
    // Made before the save starts, so unusable credentials fail before a temporary file is
    // created.
    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());
    // commit_from calls this with a sink that writes to its temporary file and hashes each piece.
    // An error returned from here makes it remove that file, and the vault's file stays as it was.
    return save.commit_from([&](const kdbx::ByteSink& out) -> CoreResult<void> {
        if (auto r = kdbx::write_database_to(vault.db, *key, out, &vault.derived_key); !r)
            return fail(from_write_error(r.error()));
        return {};
    });
}

CoreResult<kdbx::SecureBytes> vault_to_bytes(const kdbx::Database& db, const Credentials& credentials) {
    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());
    // No derived key is passed, so this form can take a const database.
    auto bytes = kdbx::write_database(db, *key);
    if (!bytes) return fail(from_write_error(bytes.error()));
    return std::move(*bytes);
}

CoreResult<kdbx::SecureBytes> vault_to_bytes(Vault& vault, const Credentials& credentials) {
    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());
    // The vault is not const because the writer gets a pointer to its derived key and may update
    // it.
    auto bytes = kdbx::write_database(vault.db, *key, &vault.derived_key);
    if (!bytes) return fail(from_write_error(bytes.error()));
    return std::move(*bytes);
}

CoreResult<FileHash> vault_save_to_path(const kdbx::Database& db, const fs::path& target_path,
                                        const Credentials& credentials) {
    // Everything is serialised in memory first, so a failure of the key or the writer comes before
    // the target path is used.
    auto bytes = vault_to_bytes(db, credentials);
    if (!bytes) return fail(bytes.error());
    return vault_write_bytes(*bytes, target_path);
}

void vault_use_standard_kdf(Vault& vault) {
    vault.db.format.kdf = standard_kdf(KdfParams{});
    // The old key was derived with the former settings, so it is dropped together with them.
    vault.derived_key = {};
}

kdbx::KdfSettings standard_kdf(const KdfParams& params) {
    // The fields are filled by position and depend on the member order of KdfSettings. Argon2
    // encodes its version 1.3 as 0x13.
    return kdbx::KdfSettings{kdbx::KdfKind::Argon2id, 0, params.memory, params.iterations, params.parallelism, 0x13};
}

}  // namespace core
