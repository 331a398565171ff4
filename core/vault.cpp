// Creating vaults, describing them and the recycle-bin group: the parts of vault handling that
// need no file format work.
#include "core/vault_file.h"
#include "kdbx/xml_chars.h"

#include "kdbx/tree.h"

#include <fmt/format.h>

namespace core {

// Builds the vault in memory only. It has no opened version and an empty derived key, as no file
// has been read or written yet.
Vault vault_create_new(std::string_view name, const KdfParams& params) {
    kdbx::FormatSettings format;
    format.major = 4;
    format.minor = 1;
    format.cipher = kdbx::Cipher::ChaCha20;
    format.compression = kdbx::Compression::GZip;
    format.inner = kdbx::InnerCipher::ChaCha20;
    format.kdf = standard_kdf(params);

    Vault vault{kdbx::Database::fresh(format), std::nullopt, {}};
    vault.db.meta.database_name = kdbx::xml_text(name);  // as the file can hold it
    vault.db.meta.generator = "Quillmar 0.2.0";
    // Taken from the filtered name, not the argument, so the root group and the metadata agree.
    vault.db.root.name = *vault.db.meta.database_name;
    recycle_bin_ensure(vault.db);
    return vault;
}

std::optional<kdbx::Uuid> recycle_bin_find(const kdbx::Database& db) {
    // The id is tested for presence first because the later tests dereference it. A nil id, or one
    // whose group no longer exists, also means no bin.
    const auto& id = db.meta.recycle_bin_uuid;
    // A bin that names the root group would make every deletion final and emptying it would
    // wipe the vault: such a file counts as having no bin.
    if (!id || id->is_nil() || *id == db.root.uuid || !kdbx::find_group(db.root, *id)) return std::nullopt;
    return *id;
}

kdbx::Uuid recycle_bin_ensure(kdbx::Database& db) {
    // Makes repeated calls harmless: the second finds the group through the id stored below and
    // returns it without adding another.
    if (auto existing = recycle_bin_find(db)) return *existing;
    kdbx::Group bin;
    bin.uuid = kdbx::Uuid::random();
    bin.name = tr(texts::recycle_bin_name);
    bin.icon = 43;
    bin.enable_auto_type = false;
    bin.enable_searching = false;
    bin.times = kdbx::Times::fresh();
    // Copied rather than moved, since the bin's id is read again below.
    db.root.groups.push_back(bin);
    db.meta.recycle_bin_enabled = true;
    // recycle_bin_find goes by this id, so without it the new group would be an ordinary one and
    // the next call would add another.
    db.meta.recycle_bin_uuid = bin.uuid;
    db.meta.recycle_bin_changed = kdbx::now_seconds();
    return bin.uuid;
}

bool is_root_group(const kdbx::Database& db, const kdbx::Uuid& id) { return db.root.uuid == id; }

VaultSummary vault_info(const Vault& vault) {
    const kdbx::Database& db = vault.db;
    VaultSummary s;
    const kdbx::KdfSettings& kdf = db.format.kdf;
    switch (kdf.kind) {
    case kdbx::KdfKind::AesKdf:
        s.kdf = tr(texts::aes_kdf_rounds, kdf.rounds);
        break;
    case kdbx::KdfKind::Argon2d:
    case kdbx::KdfKind::Argon2id:
        // Memory is held in bytes and shown in whole MiB, rounded down: the default 67108864 /
        // 1048576 gives "Argon2id (64 MiB, 3 iter., 2 threads)".
        s.kdf = fmt::format("{} ({} MiB, {} iter., {} threads)",
                            kdf.kind == kdbx::KdfKind::Argon2d ? "Argon2d" : "Argon2id",
                            kdf.memory / 1048576, kdf.iterations, kdf.parallelism);
        break;
    }
    switch (db.format.cipher) {
    case kdbx::Cipher::ChaCha20: s.cipher = "ChaCha20"; break;
    case kdbx::Cipher::Twofish: s.cipher = "Twofish"; break;
    case kdbx::Cipher::Aes256: s.cipher = "AES-256"; break;
    }
    s.name = db.meta.database_name;
    s.groups = kdbx::count_groups(db.root);
    s.entries = kdbx::count_entries(db.root);
    s.attachments = db.binaries.size();
    // The inner lookup can be dereferenced because recycle_bin_find returns an id only when its
    // group exists.
    if (auto bin = recycle_bin_find(db)) s.recycle_bin_entries = kdbx::count_entries(*kdbx::find_group(db.root, *bin));
    kdbx::for_each_entry(db.root, [&](const kdbx::Entry& e, const kdbx::Group&) {
        // One test for both fields, so an entry that has the two of them counts once.
        if (e.field("otp") || e.field("TimeOtp-Secret-Base32")) ++s.otp_entries;
    });
    // A version 4 database keeps its minor number; one of another major version, such as 3.1, is
    // reported as 4.1.
    s.saves_as = db.format.major == 4 ? Version{4, db.format.minor} : Version{4, 1};
    s.opened_version = vault.opened_version;
    return s;
}

}  // namespace core
