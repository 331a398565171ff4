#include "shell/auto_lock.h"

#include "app/clipboard.h"

#include <thread>

namespace shell {

bool auto_lock_check(app::Shell& shell, app::AppHandle& handle, app::Instant now) {
    const auto state = shell.state();
    if (!state || !state->lock_if_idle(now)) return false;
    app::clear_copied_secret(handle);
    handle.emit("vault-locked", app::OJson("inactivity"));
    return true;
}

void auto_lock_watcher(app::Shell& shell, app::AppHandle& handle) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        (void)auto_lock_check(shell, handle, app::Clock::now());
    }
}

}  // namespace shell
