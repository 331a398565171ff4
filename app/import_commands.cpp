// Vault import bodies: merging another vault, copying one under new credentials, CSV.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<MergeReport> AppState::import_merge(std::string, std::optional<kdbx::SecureString>, std::optional<std::string>) {
    return app_fail(not_available_error());
}

AppResult<VaultStatus> AppState::import_copy(CopyRequest) {
    return app_fail(not_available_error());
}

AppResult<MergeReport> AppState::import_csv(std::string) {
    return app_fail(not_available_error());
}

}  // namespace app
