// Group and recycle-bin bodies.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<GroupNode> AppState::groups() {
    return app_fail(not_available_error());
}

AppResult<std::string> AppState::group_add(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::group_rename(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<std::string> AppState::group_delete(std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::group_move(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<GroupSort> AppState::group_place(std::string, std::string, std::vector<std::string>) {
    return app_fail(not_available_error());
}

AppResult<std::uint64_t> AppState::recycle_empty() {
    return app_fail(not_available_error());
}

}  // namespace app
