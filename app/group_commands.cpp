// Group and recycle-bin bodies.
#include "app/bodies.h"
#include "app/conversions.h"
#include "app/state.h"
#include "core/groups.h"

namespace app {

AppResult<GroupNode> AppState::groups() {
    touch();
    GroupSort sort;
    {
        std::lock_guard lock(settings_mu_);
        sort = settings_.group_sort;
    }
    return with_session([&](Session& s) -> AppResult<GroupNode> {
        core::GroupNode tree = core::group_tree(s.database);
        if (sort == GroupSort::Name) core::group_sort_recursive(tree);
        return group_record(std::move(tree));
    });
}

// Still to come: the bodies below answer that the command is not available yet.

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
