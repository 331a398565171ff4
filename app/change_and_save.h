// The road of a command that changes the open vault, after its arguments were checked: activity,
// the change under the session lock with every history trimmed and the session marked unsaved,
// then the save once the lock is released.
#pragma once

#include "app/state.h"
#include "core/history.h"

#include <type_traits>

namespace app {

// What a change does besides itself: by default it counts as activity and trims every history;
// the merge of another vault keeps the activity and the histories it was given.
enum class Upkeep { ActivityAndHistories, None };

// `change(Session&)` answers an `AppResult`; on success its value is the command's, once saved.
// A change that fails after it changed the vault marks the session unsaved itself.
template <class F>
auto change_and_save(AppState& app, F&& change, Upkeep upkeep = Upkeep::ActivityAndHistories)
    -> decltype(change(std::declval<Session&>())) {
    using Result = decltype(change(std::declval<Session&>()));
    if (upkeep == Upkeep::ActivityAndHistories) app.touch();
    Result done = app.vault().change([&](Session& s) -> Result {
        Result r = change(s);
        if (!r) return r;
        if (upkeep == Upkeep::ActivityAndHistories) core::history_maintain(s.database);
        s.unsaved = true;
        return r;
    });
    if (!done) return done;
    if (auto saved = app.vault().save(); !saved) return std::unexpected(saved.error());
    return done;
}

}  // namespace app
