// Entry bodies: listing, reading, editing, history, codes, deletion and the health report.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<std::vector<EntrySummary>> AppState::entries(std::optional<std::string>, std::optional<std::string>) {
    return app_fail(not_available_error());
}

AppResult<EntryDetail> AppState::entry_get(std::string) {
    return app_fail(not_available_error());
}

AppResult<EntryEdit> AppState::entry_for_edit(std::string) {
    return app_fail(not_available_error());
}

AppResult<std::vector<HistoryItem>> AppState::entry_history(std::string) {
    return app_fail(not_available_error());
}

AppResult<std::optional<TotpCode>> AppState::entry_totp(std::string) {
    return app_fail(not_available_error());
}

AppResult<kdbx::SecureString> AppState::entry_field(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<std::string> AppState::entry_save(std::optional<std::string>, std::string, EntryInputDto) {
    return app_fail(not_available_error());
}

AppResult<std::string> AppState::entry_delete(std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::entry_move(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::entry_restore(std::string, std::uint64_t) {
    return app_fail(not_available_error());
}

AppResult<HealthReport> AppState::health() {
    return app_fail(not_available_error());
}

}  // namespace app
