#include "app/vault_session.h"

#include "app/local_vaults.h"
#include "core/files.h"
#include "core/merge.h"
#include "core/vault_save.h"

#include <fmt/format.h>

namespace app {
namespace {

std::string format_text(core::Version v) { return fmt::format("KDBX {}.{}", v.major, v.minor); }

// Saves that find the file changed again during their write give up after this many tries.
constexpr int kSaveAttempts = 5;

}  // namespace

std::string read_error(const std::error_code& ec) {
    return fmt::format(fmt::runtime(core::tr("could not read the file: {}", "não foi possível ler o ficheiro: {}")),
                       error_to_string(ec));
}

bool kdf_is_weak(const kdbx::KdfSettings& kdf) {
    if (kdf.kind == kdbx::KdfKind::AesKdf) return kdf.rounds < 100000;
    return kdf.memory < (16ull << 20) || kdf.iterations < 2;
}

VaultInfo vault_info_record(const core::Vault& vault) {
    const core::VaultSummary s = core::vault_info(vault);
    VaultInfo info;
    info.name = s.name;
    info.saves_as = format_text(s.saves_as);
    info.format = s.opened_version ? format_text(*s.opened_version) : info.saves_as;
    info.format_changes_on_save = s.opened_version && *s.opened_version != s.saves_as;
    info.kdf = s.kdf;
    info.kdf_weak = kdf_is_weak(vault.db.format.kdf);
    info.cipher = s.cipher;
    info.groups = s.groups;
    info.entries = s.entries;
    info.entries_in_recycle_bin = s.recycle_bin_entries;
    info.entries_with_totp = s.otp_entries;
    info.attachments = s.attachments;
    return info;
}

AppResult<core::Credentials> build_credentials(const std::optional<kdbx::SecureString>& password,
                                               const std::optional<std::string>& key_file) {
    core::Credentials key;
    if (key_file && !key_file->empty()) {
        // Read in pieces: a key file of any size costs little memory (kdbx::KeyFileReader).
        kdbx::KeyFileReader reader;
        auto read = core::read_regular_pieces(*key_file, [&reader](auto piece) { reader.update(piece); });
        auto bytes = read ? std::expected<kdbx::SecretBytes, std::error_code>(reader.finish())
                          : std::unexpected(read.error());
        if (!bytes) return app_fail(fmt::format("key file: {}", error_to_string(bytes.error())));
        core::credentials_set_key_file(key, *bytes);
    }
    if (password && !password->empty()) {
        key.password = kdbx::SecretBytes(password->data(), password->data() + password->size());
    }
    if (!key.password && !key.key_file) return app_fail(core_error_to_string(core::CoreError::of(core::ErrorKind::NoCredentials)));
    return key;
}

bool VaultSession::is_open() const {
    std::lock_guard lock(mu_);
    return session_.has_value();
}

void VaultSession::install(Session session) {
    std::optional<Session> old;
    {
        std::lock_guard lock(mu_);
        old.swap(session_);
        session_.emplace(std::move(session));
    }
    // The replaced session is dropped (and its secrets wiped) outside the lock.
}

std::optional<Session> VaultSession::take() {
    std::optional<Session> taken;
    std::lock_guard lock(mu_);
    taken.swap(session_);
    return taken;
}

AppResult<VaultStatus> VaultSession::status() {
    std::lock_guard lock(mu_);
    if (!session_) return VaultStatus{};
    return VaultStatus{true, path_to_text(session_->path), vault_info_record(session_->database), session_->unsaved};
}

AppResult<std::optional<MergeReport>> VaultSession::save() {
    std::lock_guard lock(mu_);
    if (!session_) return app_fail(locked_error());
    Session& s = *session_;
    // Other instances of this program wait for this save; other programs may still write the
    // file at any moment, so each of their versions is merged and the write tried again.
    auto save = core::VaultSave::begin(s.path);
    if (!save) return app_fail(core_error_to_string(save.error()));
    std::optional<MergeReport> report;
    std::optional<core::Sha256> merged;  // the last outside version merged in
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        auto on_disk = save->read();
        if (!on_disk) return app_fail(read_error(on_disk.error().io));
        if (*on_disk) {
            const core::Sha256 hash = core::sha256_of(**on_disk);
            if (hash != s.file_hash && hash != merged) {
                auto other = core::vault_open_bytes(**on_disk, s.key, &s.database.derived_key);
                if (!other) {
                    return app_fail(fmt::format(
                        fmt::runtime(core::tr("the file was changed elsewhere and could not be merged: {}",
                                              "o ficheiro foi alterado noutro lado e não foi possível fundir: {}")),
                        core_error_to_string(other.error())));
                }
                // A tie of times goes to the file's version when ours is still what the file
                // held when last read or written: the other writer's change of the same second.
                s.file_states.before_merge(s.database.db, s.unsaved);
                auto counts = core::vault_sync_merge(s.database, other->db, &s.file_states);
                if (!counts) return app_fail(core_error_to_string(counts.error()));
                s.file_states.file_read(other->db);
                if (!report) report = MergeReport{true, 0, 0, 0, 0, 0, 0, 0, std::nullopt};
                report->created += counts->created;
                report->updated += counts->updated;
                report->moved += counts->moved;
                report->deleted += counts->deleted;
                merged = hash;
            }
        }
        // The vault's derived key is used again while the credentials and KDF settings stay.
        auto bytes = core::vault_to_bytes(s.database, s.key);
        if (!bytes) return app_fail(core_error_to_string(bytes.error()));
        auto written = save->commit(*bytes);
        if (!written) return app_fail(core_error_to_string(written.error()));
        if (!*written) continue;  // changed during the write: merge that version too
        // The read-back proves the file is readable; the kept hash is that of the bytes written.
        if (auto back = core::read_regular_file(s.path); !back) return app_fail(error_to_string(back.error()));
        s.file_hash = **written;
        s.file_states.file_is_current();
        s.unsaved = false;
        return report;
    }
    return app_fail(core::tr("the file kept changing while it was being saved; nothing was written, try again",
                             "o ficheiro continuou a mudar durante a gravação; nada foi escrito, tenta de novo"));
}

AppResult<std::optional<MergeReport>> VaultSession::sync() {
    {
        std::lock_guard lock(mu_);
        if (!session_) return app_fail(locked_error());
        auto on_disk = core::read_regular_file(session_->path);
        if (!on_disk || core::sha256_of(*on_disk) == session_->file_hash) return std::optional<MergeReport>{};
    }
    return save();
}

}  // namespace app
