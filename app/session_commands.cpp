// Vault session bodies: open, create, describe, save, synchronise and strengthen.
#include "app/bodies.h"
#include "app/local_vaults.h"
#include "app/state.h"

#include <fmt/format.h>

namespace app {

namespace {

std::string format_text(core::Version v) { return fmt::format("KDBX {}.{}", v.major, v.minor); }

}  // namespace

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

AppResult<VaultStatus> AppState::status() {
    std::lock_guard lock(session_mu_);
    if (!session_) return VaultStatus{};
    return VaultStatus{true, path_to_text(session_->path), vault_info_record(session_->database), session_->unsaved};
}
// Still to come: the bodies below answer that the command is not available yet.

AppResult<VaultStatus> AppState::open(std::string, std::optional<kdbx::SecureString>, std::optional<std::string>) {
    return app_fail(not_available_error());
}

AppResult<VaultStatus> AppState::create(std::string, std::string, std::optional<kdbx::SecureString>, std::optional<std::string>) {
    return app_fail(not_available_error());
}

AppResult<VaultInfo> AppState::inspect(std::string, std::optional<kdbx::SecureString>, std::optional<std::string>) {
    return app_fail(not_available_error());
}

AppResult<std::optional<MergeReport>> AppState::save() {
    return app_fail(not_available_error());
}

AppResult<std::optional<MergeReport>> AppState::sync() {
    return app_fail(not_available_error());
}

AppResult<VaultStatus> AppState::strengthen_kdf() {
    return app_fail(not_available_error());
}

}  // namespace app
