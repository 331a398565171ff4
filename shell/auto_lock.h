// The auto-lock watcher: every 5 seconds it locks a vault left idle past the setting and tells
// the page with "vault-locked" / "inactivity"; a copied secret still on the clipboard goes too.
#pragma once

#include "app/shell_services.h"
#include "app/state.h"

namespace shell {

// One check at `now`; whether it locked the vault (and so emitted the event).
bool auto_lock_check(app::Shell& shell, app::AppHandle& handle, app::Instant now);

// The watcher's body; never returns.
[[noreturn]] void auto_lock_watcher(app::Shell& shell, app::AppHandle& handle);

}  // namespace shell
