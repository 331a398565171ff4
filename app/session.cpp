/*
 * Holds the open vault behind one mutex and carries out its saving, syncing and description.
 * `install` puts a session in and `take` removes it; the other methods look for one under the lock
 * and cope with its absence. `sync` compares the file's hash with the session's and hands over to
 * `save` when they differ. The free functions build the credentials, the vault description and the
 * failure messages.
 */
#include "app/session.h"

#include "app/local_vaults.h"
#include "core/files.h"
#include "core/saving.h"

#include <fmt/format.h>

namespace app {

std::string read_error(const std::error_code& ec) {
    return core::tr(core::texts::could_not_read_file, error_to_string(ec));
}

namespace {

std::string format_text(core::Version v) { return fmt::format("KDBX {}.{}", v.major, v.minor); }

// The message of a save that stopped, by the step it stopped at.
std::string save_failure_text(const core::SaveFailure& failure) {
    // The steps that break out of the switch have no wording of their own and get the core's text
    // for the error.
    switch (failure.step) {
        case core::SaveStep::Read:
            return read_error(failure.error.io);
        case core::SaveStep::OpenChanged:
            return core::tr(core::texts::changed_elsewhere_not_merged, core_error_to_string(failure.error));
        case core::SaveStep::ReadBack:
            return error_to_string(failure.error.io);
        case core::SaveStep::KeptChanging:
            return core::tr(core::texts::kept_changing_nothing_written);
        case core::SaveStep::Begin:
        case core::SaveStep::Merge:
        case core::SaveStep::Write:
            break;
    }
    return core_error_to_string(failure.error);
}

}  // namespace

bool kdf_is_weak(const kdbx::KdfSettings& kdf) {
    // For AES-KDF only the rounds count: 99999 is weak, 100000 is not. Otherwise memory is
    // compared in bytes, 16ull << 20 being 16777216, and either low memory or too few iterations
    // is enough.
    if (kdf.kind == kdbx::KdfKind::AesKdf) return kdf.rounds < 100000;
    return kdf.memory < (16ull << 20) || kdf.iterations < 2;
}

VaultInfo vault_info_record(const core::Vault& vault) {
    const core::VaultSummary s = core::vault_info(vault);
    VaultInfo info;
    info.name = s.name;
    info.saves_as = format_text(s.saves_as);
    // A vault with no opened version reports the format it will be saved in, so `saves_as` must be
    // filled first; the change mark below then stays false.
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
        // The reader takes the pieces as they arrive, and `finish` is called only after the whole
        // file was read without error.
        auto read = core::read_regular_pieces(*key_file, [&reader](auto piece) { reader.update(piece); });
        auto bytes = read ? std::expected<kdbx::SecretBytes, std::error_code>(reader.finish())
                          : std::unexpected(read.error());
        if (!bytes) return app_fail(fmt::format("key file: {}", error_to_string(bytes.error())));
        core::credentials_set_key_file(key, *bytes);
    }
    // An empty password counts as none, just like an empty key-file path; with neither, the call
    // fails below.
    if (password && !password->empty()) {
        key.password = kdbx::SecretBytes(password->data(), password->data() + password->size());
    }
    if (!key.password && !key.key_file) return app_fail(core_error_to_string(core::CoreError::of(core::ErrorKind::NoCredentials)));
    return key;
}

bool VaultSession::is_open() const {
    // The answer holds only while the lock does: another thread may install or take a session
    // right after the return.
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
    // Swapping with an empty optional leaves `session_` empty. Moving from it would leave it
    // engaged with a moved-from session, and the vault would still count as open.
    taken.swap(session_);
    return taken;
}

AppResult<VaultStatus> VaultSession::status() {
    std::lock_guard lock(mu_);
    // A locked vault is a normal answer here, with `unlocked` false, and not the error that `save`
    // and `sync` give.
    if (!session_) return VaultStatus{};
    return VaultStatus{true, path_to_text(session_->path), vault_info_record(session_->database), session_->unsaved};
}

void VaultSession::prepare_listing() {
    std::lock_guard lock(mu_);
    // The texts are built under the lock, so other session calls wait meanwhile; a kept listing is
    // not built again.
    if (session_ && !session_->listing) session_->listing = ListingCache::build(session_->database);
}

AppResult<std::optional<MergeReport>> VaultSession::save() {
    std::lock_guard lock(mu_);
    if (!session_) return app_fail(locked_error());
    Session& s = *session_;
    s.listing.reset();  // other programs' versions may be merged in, also when the write then fails
    auto saved = core::save_vault(s.database, s.path, s.key, core::KnownFile{s.file_hash, s.file_states, s.unsaved});
    // On failure the unsaved mark stays as it was, so pending changes are still reported.
    if (!saved) return app_fail(save_failure_text(saved.error()));
    s.unsaved = false;
    // No merge counts means that the save succeeded without merging; the empty result tells the
    // caller so.
    if (!*saved) return std::optional<MergeReport>{};
    const core::MergeCounts& c = **saved;
    // Only the counts of the merge are filled in; the totals of groups, entries and attachments
    // stay 0 and the format null.
    return std::optional<MergeReport>(MergeReport{true, c.created, c.updated, c.moved, c.deleted, 0, 0, 0, std::nullopt});
}

AppResult<std::optional<MergeReport>> VaultSession::sync() {
    {
        // The lock must end with this block: `save` takes the same mutex, which is not recursive.
        // The session may change in between, so `save` checks again that one is open.
        std::lock_guard lock(mu_);
        if (!session_) return app_fail(locked_error());
        auto on_disk = core::sha256_of_file(session_->path);
        // A file that cannot be read is treated like an unchanged one: no error and no save.
        // Unsaved changes alone do not cause a write here either.
        if (!on_disk || *on_disk == session_->file_hash) return std::optional<MergeReport>{};
    }
    return save();
}

}  // namespace app
