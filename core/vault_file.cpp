// Opening and saving vault files.
#include "core/vault_file.h"

#include "core/files.h"
#include "core/saving.h"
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

Credentials credentials_from_password(std::span<const std::uint8_t> password) {
    Credentials c;
    c.password = kdbx::SecretBytes(password.begin(), password.end());
    return c;
}

Credentials credentials_from_password(std::string_view password) {
    return credentials_from_password(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
}

void credentials_set_key_file(Credentials& credentials, std::span<const std::uint8_t> key_file) {
    credentials.key_file.reset();  // wiped as it is freed
    credentials.key_file = kdbx::SecretBytes(key_file.begin(), key_file.end());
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

CoreResult<Vault> vault_open_bytes(std::span<const std::uint8_t> bytes, const Credentials& credentials,
                                   const kdbx::DerivedKey* known) {
    const auto signature = kdbx::read_signature(bytes);
    if (!signature) return fail(from_read_error(signature.error()));
    const Version version{signature->major, signature->minor};

    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());

    kdbx::DerivedKey derived = known ? *known : kdbx::DerivedKey{};
    auto db = kdbx::read_database(bytes, *key, &derived);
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
    return Vault{std::move(*db), version, std::move(derived)};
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

CoreResult<kdbx::SecureBytes> vault_to_bytes(Vault& vault, const Credentials& credentials) {
    auto key = make_vault_key(credentials);
    if (!key) return fail(key.error());
    auto bytes = kdbx::write_database(vault.db, *key, &vault.derived_key);
    if (!bytes) return fail(from_write_error(bytes.error()));
    return std::move(*bytes);
}

CoreResult<FileHash> vault_save_to_path(const kdbx::Database& db, const fs::path& target_path,
                                        const Credentials& credentials) {
    auto bytes = vault_to_bytes(db, credentials);
    if (!bytes) return fail(bytes.error());
    return vault_write_bytes(*bytes, target_path);
}

void vault_use_standard_kdf(Vault& vault) {
    vault.db.format.kdf = standard_kdf(KdfParams{});
    vault.derived_key = {};
}

kdbx::KdfSettings standard_kdf(const KdfParams& params) {
    return kdbx::KdfSettings{kdbx::KdfKind::Argon2id, 0, params.memory, params.iterations, params.parallelism, 0x13};
}

}  // namespace core
