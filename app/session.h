// The open vault's session: the file, its key, the database, the hash of the file's bytes as last
// read or written, the unsaved mark and what the save's merge needs for ties, all behind the
// session lock. Command bodies reach the vault only through `read` and `change`.
#pragma once

#include "app/entry_listing.h"
#include "app/replies.h"
#include "app/results.h"
#include "core/file_states.h"
#include "core/vault_file.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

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
    // change of the vault is announced to it first (VaultSession::change).
    core::FileStates file_states;
    bool unsaved = false;
    // The texts of the `entries` replies while the vault stays as it was, made by the first
    // search or by `prepare_listing`; a change, and a version merged in, drops them.
    std::optional<ListingCache> listing;
};

class VaultSession {
public:
    bool is_open() const;
    // Replaces the open session (the old one is dropped unsaved).
    void install(Session session);
    // Takes the open session out, leaving the vault locked; nothing when none was open.
    std::optional<Session> take();

    // Runs `f(Session&)` under the session lock; "the vault is locked" when none is open. `f`
    // only reads the vault: the kept listing stays.
    template <class F>
    auto read(F&& f) -> decltype(f(std::declval<Session&>())) {
        std::lock_guard lock(mu_);
        if (!session_) return app_fail(locked_error());
        return f(*session_);
    }
    // The same for `f` that may change the vault: what the file held is taken first.
    template <class F>
    auto change(F&& f) -> decltype(f(std::declval<Session&>())) {
        return read([&](Session& s) {
            s.listing.reset();
            s.file_states.before_change(s.database.db);
            return f(s);
        });
    }
    // Makes the texts that the open vault's searches are copied from, when none are kept. The
    // window asks it once a list has gone, while the page takes it in, so that the first search
    // does not wait for them.
    void prepare_listing();

    // The open vault's description; a closed one when none is open.
    AppResult<VaultStatus> status();
    // Writes the vault to its file, merging in what other programs wrote there since.
    AppResult<std::optional<MergeReport>> save();
    // Merges and saves when the file is no longer what was last read or written.
    AppResult<std::optional<MergeReport>> sync();

private:
    mutable std::mutex mu_;
    std::optional<Session> session_;
};

// The master-key material from a password and a key-file path (absent or empty: none).
AppResult<core::Credentials> build_credentials(const std::optional<kdbx::SecureString>& password,
                                               const std::optional<std::string>& key_file);

// The description of a vault for `VaultStatus` and `vault_inspect`.
VaultInfo vault_info_record(const core::Vault& vault);
// Argon2 with less than 16 MiB or fewer than 2 iterations, or AES-KDF below 100000 rounds.
bool kdf_is_weak(const kdbx::KdfSettings& kdf);

// "could not read the file: …", in the current language.
std::string read_error(const std::error_code& ec);

}  // namespace app
