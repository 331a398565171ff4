// The program's state: the open vault's session, the quick-unlock cache, the settings with the
// recent vaults, and the time of the last user activity, each behind its own lock. No operation
// holds two of these locks at once.
#pragma once

#include "app/replies.h"
#include "app/results.h"
#include "app/settings.h"
#include "app/session.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// The identifier of an entry or group in one of the standard UUID forms.
AppResult<kdbx::Uuid> parse_id(std::string_view text);

// What locking keeps of a session opened less than a day ago. Quick unlock is never offered
// on this platform, so no credentials are kept: the path and the opening time suffice.
struct QuickUnlock {
    std::filesystem::path path;
    Instant opened_at{};
};

class AppState {
public:
    // Reads settings.json at `settings_path`; a missing, unreadable or invalid file gives the
    // defaults. `clock` is the monotonic clock (replaceable for tests).
    explicit AppState(std::optional<std::filesystem::path> settings_path,
                      std::function<Instant()> clock = [] { return Clock::now(); });
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::optional<std::filesystem::path>& settings_path() const { return settings_path_; }

    // Settings and recent vaults.
    Settings settings_get() const;
    Settings settings_set(const Settings& wanted);
    void settings_save() const;
    void recent_add(const std::filesystem::path& path, const std::optional<std::string>& key_file);
    void recent_forget(std::string_view path);
    GroupSort group_sort() const;
    // Sets the group order and saves the settings.
    void group_sort_set(GroupSort sort);

    // Activity, locking and the quick-unlock cache.
    void touch();
    bool is_open() const { return vault_.is_open(); }
    void lock();
    bool lock_if_idle(Instant now);
    std::optional<std::string> quick_unlock_take();
    void quick_unlock_clear();
    bool quick_unlock_present() const;

    VaultSession& vault() { return vault_; }
    // Installs a freshly opened or created vault: clears the quick-unlock cache, puts the vault
    // first among the recent ones and counts as activity.
    void start_session(core::Vault vault, std::filesystem::path path, core::Credentials key,
                       std::array<std::uint8_t, 32> hash, const std::optional<std::string>& key_file);

private:
    Instant now() const { return clock_(); }

    const std::optional<std::filesystem::path> settings_path_;
    const std::function<Instant()> clock_;

    VaultSession vault_;

    mutable std::mutex quick_mu_;
    std::optional<QuickUnlock> quick_unlock_;

    mutable std::mutex settings_mu_;
    Settings settings_;

    mutable std::mutex activity_mu_;
    Instant last_activity_{};
};

// Always fails on this platform; the text says whether a cached vault was there.
AppResult<VaultStatus> vault_quick_unlock_blocking(AppState& state);

// Writes `text` to `path` through a temporary file beside it and a rename, mode 0600, creating
// the folder (mode 0700) when it is missing. A file of mode 0600 that already holds exactly
// `text` is left untouched.
bool write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace app
