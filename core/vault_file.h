// Vault files: master-key material, opening, creating, serialising and saving KDBX files.
#pragma once

#include "core/errors.h"
#include "kdbx/derived_key.h"
#include "kdbx/key.h"
#include "kdbx/model.h"

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

namespace core {

// The optional master password (UTF-8 bytes) and optional key-file bytes, in the secret heap.
struct Credentials {
    std::optional<kdbx::SecretBytes> password;
    std::optional<kdbx::SecretBytes> key_file;
};

Credentials credentials_from_password(std::span<const std::uint8_t> password);
Credentials credentials_from_password(std::string_view password);
void credentials_set_key_file(Credentials& credentials, std::span<const std::uint8_t> key_file);

CoreResult<kdbx::CompositeKey> make_vault_key(const Credentials& credentials);

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

// The open vault: the database (always KDBX 4.1 in memory), the version the file had, and the
// key derived when it was last opened or written, used again by saves while the credentials
// and the KDF settings stay the same.
struct Vault {
    kdbx::Database db;
    std::optional<Version> opened_version;
    kdbx::DerivedKey derived_key;
};

// The SHA-256 of the file's bytes as written.
using FileHash = std::array<std::uint8_t, 32>;  // the same as core::Sha256

class VaultSave;

struct KdfParams {
    std::uint64_t memory = 64ull << 20;
    std::uint64_t iterations = 3;
    std::uint32_t parallelism = 2;
};

// `known`: a derived key to use instead of a new derivation when the file was written with it.
CoreResult<Vault> vault_open_bytes(std::span<const std::uint8_t> bytes, const Credentials& credentials,
                                   const kdbx::DerivedKey* known = nullptr);
// The file's bytes are read as a stream, never held whole: a regular file's descriptor, newly
// opened, read to its end; `hash` receives the SHA-256 of all of its bytes.
CoreResult<Vault> vault_open_fd(int fd, const Credentials& credentials, const kdbx::DerivedKey* known = nullptr,
                                FileHash* hash = nullptr);
// The same for a path; failures to open or read it are ErrorKind::Io with the system's error.
CoreResult<Vault> vault_open_path(const std::filesystem::path& path, const Credentials& credentials,
                                  FileHash* hash = nullptr);
// The vault in the file that `save` is about to replace, read through it so that its commit
// compares against this version; nothing when there is no file. `hash` as above.
CoreResult<std::optional<Vault>> vault_open_saved(VaultSave& save, const Credentials& credentials,
                                                  const kdbx::DerivedKey* known, FileHash* hash);
// Writes the vault through `save` as a stream (VaultSave::commit_from), with its derived key
// used again while it fits: the hash of the bytes written, or nothing when the file changed.
CoreResult<std::optional<FileHash>> vault_commit(VaultSave& save, Vault& vault, const Credentials& credentials);
Vault vault_create_new(std::string_view name, const KdfParams& params);
// With a fresh KDF seed, or (the second form) the vault's derived key when it still fits.
CoreResult<kdbx::SecureBytes> vault_to_bytes(const kdbx::Database& db, const Credentials& credentials);
CoreResult<kdbx::SecureBytes> vault_to_bytes(Vault& vault, const Credentials& credentials);

// Answers the hash of the bytes written, so that a change by another program right after the
// write is still seen as a change.
CoreResult<FileHash> vault_save_to_path(const kdbx::Database& db, const std::filesystem::path& path,
                                        const Credentials& credentials);

// The key derivation of new and strengthened vaults: Argon2id 1.3 with `params`.
kdbx::KdfSettings standard_kdf(const KdfParams& params);
// Sets the standard key derivation; the next write draws a new KDF seed.
void vault_use_standard_kdf(Vault& vault);

struct VaultSummary {
    std::string kdf;
    std::string cipher;
    std::optional<std::string> name;
    std::size_t groups = 0;
    std::size_t entries = 0;
    std::size_t recycle_bin_entries = 0;
    std::size_t otp_entries = 0;
    std::size_t attachments = 0;
    Version saves_as;
    std::optional<Version> opened_version;
};

VaultSummary vault_info(const Vault& vault);

// The recycle bin: the group named by Meta RecycleBinUUID when it exists, else a new one.
kdbx::Uuid recycle_bin_ensure(kdbx::Database& db);
// The existing recycle bin, if any (never creates one).
std::optional<kdbx::Uuid> recycle_bin_find(const kdbx::Database& db);
bool is_root_group(const kdbx::Database& db, const kdbx::Uuid& id);

}  // namespace core
