// Vault session bodies: open, create, describe, save, synchronise and strengthen.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<VaultStatus> AppState::status() {
    std::lock_guard lock(session_mu_);
    if (!session_) return VaultStatus{};
    return app_fail(not_available_error());
}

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
