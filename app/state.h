// The one shared application state: the open vault session, the quick-unlock cache, the
// settings with the recent vaults, and the time of the last user activity, each behind its own
// lock. No operation holds two of these locks at once.
#pragma once

#include "app/args.h"
#include "app/entry_listing.h"
#include "app/records.h"
#include "app/settings.h"
#include "core/file_states.h"
#include "core/vault_file.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// Every operation answers its result or one message text in the current language.
template <class T>
using AppResult = std::expected<T, std::string>;

inline std::unexpected<std::string> app_fail(std::string message) { return std::unexpected(std::move(message)); }

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// "the vault is locked", in the current language.
std::string locked_error();
// The identifier of an entry or group in one of the standard UUID forms.
AppResult<kdbx::Uuid> parse_id(std::string_view text);
std::string core_error_to_string(const core::CoreError& error);
std::string error_to_string(const std::error_code& error);

// One scanned authenticator account waiting to be placed into an entry.
struct PendingOtpAccount {
    std::string issuer;
    std::string name;
    kdbx::SecureString url;
    bool supported = false;
};

// The open vault.
struct Session {
    core::Vault database;
    std::filesystem::path path;
    std::vector<PendingOtpAccount> pending_otp;
    core::Credentials key;
    Instant opened_at{};
    std::array<std::uint8_t, 32> file_hash{};
    // What the file held when last read or written, for the ties of the save's merge; every
    // change of the vault is announced to it first (AppState::with_change).
    core::FileStates file_states;
    bool unsaved = false;
    // The texts of the `entries` replies while the vault stays as it was, made by the first
    // search; every body that may change the vault drops them first.
    std::optional<ListingCache> listing;
};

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

    // Activity, locking and the quick-unlock cache.
    void touch();
    bool is_open() const;
    void lock();
    bool lock_if_idle(Instant now);
    std::optional<std::string> quick_unlock_take();
    void quick_unlock_clear();
    bool quick_unlock_present() const;

    // Replaces the open session (the old one is dropped unsaved).
    void install_session(Session session);

    // Runs `f(Session&)` under the session lock; "the vault is locked" when none is open.
    template <class F>
    auto with_session(F&& f) -> decltype(f(std::declval<Session&>())) {
        std::lock_guard lock(session_mu_);
        if (!session_) return app_fail(locked_error());
        session_->listing.reset();
        return f(*session_);
    }
    // The same for `f(const Session&, std::optional<ListingCache>&)` that only reads the vault:
    // the kept listing stays, for `f` to use or make.
    template <class F>
    auto with_reading(F&& f) -> decltype(f(std::declval<const Session&>(), std::declval<std::optional<ListingCache>&>())) {
        std::lock_guard lock(session_mu_);
        if (!session_) return app_fail(locked_error());
        return f(std::as_const(*session_), session_->listing);
    }
    // The same for `f` that may change the vault: what the file held is taken first.
    template <class F>
    auto with_change(F&& f) -> decltype(f(std::declval<Session&>())) {
        return with_session([&](Session& s) {
            s.file_states.before_change(s.database.db);
            return f(s);
        });
    }

    // Vault session (session_commands.cpp).
    AppResult<VaultStatus> status();
    AppResult<VaultStatus> open(std::string path, std::optional<kdbx::SecureString> password,
                                std::optional<std::string> key_file);
    AppResult<VaultStatus> create(std::string path, std::string name, std::optional<kdbx::SecureString> password,
                                  std::optional<std::string> key_file);
    AppResult<VaultInfo> inspect(std::string path, std::optional<kdbx::SecureString> password,
                                 std::optional<std::string> key_file);
    AppResult<std::optional<MergeReport>> save();
    AppResult<std::optional<MergeReport>> sync();
    AppResult<VaultStatus> strengthen_kdf();

    // Import (import_commands.cpp).
    AppResult<MergeReport> import_merge(std::string path, std::optional<kdbx::SecureString> password,
                                        std::optional<std::string> key_file);
    AppResult<VaultStatus> import_copy(CopyRequest request);
    AppResult<MergeReport> import_csv(std::string path);

    // Entries (entry_commands.cpp).
    AppResult<std::vector<core::EntrySummary>> entries(std::optional<std::string> group, std::optional<std::string> query);
    // The same list as the reply's JSON text; the whole vault's is written without its summaries.
    AppResult<std::string> entries_text(std::optional<std::string> group, std::optional<std::string> query);
    // Makes the texts that the open vault's searches are copied from when none are kept. The
    // window asks it once a list has gone, while the page takes it in, so that the first search
    // does not wait for them.
    void listing_prepare();
    AppResult<EntryDetail> entry_get(std::string id);
    AppResult<EntryEdit> entry_for_edit(std::string id);
    AppResult<std::vector<HistoryItem>> entry_history(std::string id);
    AppResult<std::optional<TotpCode>> entry_totp(std::string id);
    AppResult<kdbx::SecureString> entry_field(std::string id, std::string field);
    AppResult<std::string> entry_save(std::optional<std::string> id, std::string group, EntryInputDto input);
    AppResult<std::string> entry_delete(std::string id);
    AppResult<void> entry_move(std::string id, std::string group);
    AppResult<void> entry_restore(std::string id, std::uint64_t index);
    AppResult<core::HealthReport> health();

    // Attachments (attachment_commands.cpp).
    AppResult<std::string> attachment_add(std::string id, std::string path);
    AppResult<void> attachment_export(std::string id, std::string name, std::string path);
    AppResult<void> attachment_remove(std::string id, std::string name);

    // Groups and recycle bin (group_commands.cpp).
    AppResult<core::GroupNode> groups();
    AppResult<std::string> group_add(std::string parent, std::string name);
    AppResult<void> group_rename(std::string id, std::string name);
    AppResult<std::string> group_delete(std::string id);
    AppResult<void> group_move(std::string id, std::string parent);
    AppResult<GroupSort> group_place(std::string id, std::string parent, std::vector<std::string> order);
    AppResult<std::uint64_t> recycle_empty();

    // One-time codes (otp_commands.cpp).
    AppResult<OtpScanReport> otp_scan(std::string text);
    AppResult<std::vector<OtpCandidate>> otp_pending();
    AppResult<OtpApplyReport> otp_apply(std::vector<OtpChoice> choices);
    AppResult<void> otp_clear();
    AppResult<void> recovery_mark(std::string id, std::uint64_t index, bool used);

private:
    Instant now() const { return clock_(); }
    // Installs a freshly opened or created vault: clears the quick-unlock cache, puts the vault
    // first among the recent ones and counts as activity.
    void start_session(core::Vault vault, std::filesystem::path path, core::Credentials key,
                       std::array<std::uint8_t, 32> hash, const std::optional<std::string>& key_file);

    const std::optional<std::filesystem::path> settings_path_;
    const std::function<Instant()> clock_;

    mutable std::mutex session_mu_;
    std::optional<Session> session_;

    mutable std::mutex quick_mu_;
    std::optional<QuickUnlock> quick_unlock_;

    mutable std::mutex settings_mu_;
    Settings settings_;

    mutable std::mutex activity_mu_;
    Instant last_activity_{};
};

// The master-key material from a password and a key-file path (absent or empty: none).
AppResult<core::Credentials> build_credentials(const std::optional<kdbx::SecureString>& password,
                                               const std::optional<std::string>& key_file);

// The description of a vault for `VaultStatus` and `vault_inspect`.
VaultInfo vault_info_record(const core::Vault& vault);
// Argon2 with less than 16 MiB or fewer than 2 iterations, or AES-KDF below 100000 rounds.
bool kdf_is_weak(const kdbx::KdfSettings& kdf);

// Always fails on this platform; the text says whether a cached vault was there.
AppResult<VaultStatus> vault_quick_unlock_blocking(AppState& state);

// Writes `text` to `path` through a temporary file beside it and a rename, mode 0600, creating
// the folder (mode 0700) when it is missing. A file of mode 0600 that already holds exactly
// `text` is left untouched.
bool write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace app
