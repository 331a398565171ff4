// The road of a command that changes the open vault, after its arguments were checked: activity,
// the change under the session lock with every history trimmed and the session marked unsaved,
// then the save once the lock is released.
#pragma once

#include "app/state.h"
#include "core/history.h"

#include <type_traits>

namespace app {

template <class T>
std::unexpected<std::string> core_fail(const core::CoreResult<T>& r) {
    return std::unexpected(core_error_to_string(r.error()));
}

// `change(Session&)` answers an `AppResult`; on success its value is the command's, once saved.
template <class F>
auto change_and_save(AppState& state, F&& change) -> decltype(change(std::declval<Session&>())) {
    using Result = decltype(change(std::declval<Session&>()));
    state.touch();
    Result done = state.with_change([&](Session& s) -> Result {
        Result r = change(s);
        if (!r) return r;
        core::history_maintain(s.database);
        s.unsaved = true;
        return r;
    });
    if (!done) return done;
    if (auto saved = state.save(); !saved) return std::unexpected(saved.error());
    return done;
}

}  // namespace app
