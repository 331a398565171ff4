/*
 * Drives the auto-lock check with made-up times, so that minutes and hours of idleness pass
 * without waiting. The check takes an app shell, an event sink and the current time; the test
 * compares its result with the vault's state and the recorded events.
 */
#include "shell/auto_lock.h"

#include "app/session_commands.h"
#include "app/settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace shell {
namespace {

class Events final : public app::AppHandle {
public:
    std::expected<void, std::string> clipboard_write(std::string_view) override { return {}; }
    std::optional<kdbx::SecureString> clipboard_read() override { return std::nullopt; }
    void emit(std::string_view event, const app::OJson& payload) override {
        seen.emplace_back(std::string(event), payload.dump());
    }
    std::vector<std::pair<std::string, std::string>> seen;
};

TEST(AutoLock, LocksAnIdleVaultOnceAndTellsThePage) {
    const test_support::TempDir tmp;
    const auto& dir = tmp.path;
    Events events;
    app::WorkerPool pool(1);
    app::Shell shell(events, pool);
    const auto now = app::Clock::now();

    // Nothing registered yet: the check does nothing.
    EXPECT_FALSE(auto_lock_check(shell, events, now));

    // The state's own clock stands still at `now`, so the offset handed to each check is the whole
    // idle time.
    auto state = std::make_shared<app::AppState>(dir / "settings.json", [now] { return now; });
    shell.manage(state);
    ASSERT_TRUE(app::vault_create(*state, (dir / "v.kdbx").string(), "V", kdbx::SecureString("correct horse"), std::nullopt));
    state->touch();
    EXPECT_FALSE(auto_lock_check(shell, events, now + std::chrono::minutes(4)));
    EXPECT_TRUE(state->is_open());
    // Under the default settings five idle minutes are enough and four are not. The check at six
    // finds the vault already closed and emits no second event.
    EXPECT_TRUE(auto_lock_check(shell, events, now + std::chrono::minutes(5)));
    EXPECT_FALSE(state->is_open());
    EXPECT_FALSE(auto_lock_check(shell, events, now + std::chrono::minutes(6)));
    EXPECT_EQ(events.seen, (std::vector<std::pair<std::string, std::string>>{{"vault-locked", "\"inactivity\""}}));

    // With the setting at 0 an idle vault stays open.
    ASSERT_TRUE(app::vault_open(*state, (dir / "v.kdbx").string(), kdbx::SecureString("correct horse"), std::nullopt));
    // Read, changed and written back whole, which keeps the other settings.
    auto settings = state->settings_get();
    settings.auto_lock_minutes = 0;
    state->settings_set(settings);
    EXPECT_FALSE(auto_lock_check(shell, events, now + std::chrono::hours(24)));
    EXPECT_TRUE(state->is_open());
}

}  // namespace
}  // namespace shell
