// The vault session commands: status, open, create, describe, save, synchronise, lock,
// strengthen, quick unlock and activity.
#include "app/change_and_save.h"
#include "app/clipboard.h"
#include "app/command_rows.h"
#include "app/local_vaults.h"
#include "app/session_commands.h"
#include "core/files.h"
#include "core/saving.h"
#include "core/unicode.h"

#include <sys/stat.h>

namespace app {

// Turns the password and key file into credentials, opens the file with them, and hands vault,
// credentials and hash to start_session. Every failure returns before that call, so a wrong
// password or an unreadable file leaves the session that was open before untouched.
AppResult<VaultStatus> vault_open(AppState& app, std::string path, std::optional<kdbx::SecureString> password,
                                  std::optional<std::string> key_file) {
    auto key = build_credentials(password, key_file);
    // The password is dropped as soon as the credentials exist, so this copy does not live through
    // the reading and decrypting that follow.
    password.reset();
    if (!key) return std::unexpected(key.error());
    // The file is read as a stream and hashed on the way; its bytes are never held whole.
    core::FileHash hash{};
    auto vault = core::vault_open_path(path, *key, &hash);
    // Read failures must be sorted out first: they get their wording from read_error, while the
    // other kinds share the general core message.
    if (!vault && vault.error().kind == core::ErrorKind::Io) return app_fail(read_error(vault.error().io));
    if (!vault) return app_fail(core_error_to_string(vault.error()));
    app.start_session(std::move(*vault), path, std::move(*key), hash, key_file);
    return app.vault().status();
}

// Checks the target and the password, builds the vault in memory, writes it, and starts a session
// only once the file is on disk. The hash returned by the write becomes the session's file hash.
AppResult<VaultStatus> vault_create(AppState& app, std::string path, std::string name,
                                    std::optional<kdbx::SecureString> password, std::optional<std::string> key_file) {
    struct stat st {};
    // Anything already at the path, a folder included, stops the creation, so an existing vault is
    // not replaced.
    if (::stat(path.c_str(), &st) == 0) {
        return app_fail(core::tr(core::texts::file_exists));
    }
    // The length is counted in characters, not bytes: seven are refused and eight pass, even where
    // accented letters take two bytes each. Without a password the test is skipped, which leaves
    // room for a vault opened by key file alone.
    if (password && core::utf8_count(password->view()) <= 7) {
        return app_fail(core::tr(core::texts::master_password_too_short));
    }
    auto key = build_credentials(password, key_file);
    password.reset();
    if (!key) return std::unexpected(key.error());
    // A name made only of white space trims to nothing and so gets the default name too.
    std::string vault_name(core::trim_unicode(name));
    if (vault_name.empty()) vault_name = core::tr(core::texts::default_vault_name);
    core::Vault vault = core::vault_create_new(vault_name, core::KdfParams{});
    auto bytes = core::vault_to_bytes(vault, *key);
    if (!bytes) return app_fail(core_error_to_string(bytes.error()));
    auto saved = core::vault_write_bytes(*bytes, path);
    if (!saved) return app_fail(core_error_to_string(saved.error()));
    // The new file must be readable before a session starts on it. If it is not, the caller gets
    // the error and the previous session stays installed.
    if (auto written = core::read_regular_file(path); !written) return app_fail(error_to_string(written.error()));
    app.start_session(std::move(vault), path, std::move(*key), *saved, key_file);
    return app.vault().status();
}

namespace {

AppResult<VaultStatus> vault_status(AppState& app) { return app.vault().status(); }

// Opens a vault just to describe it. The state argument is unused, so the current session, the
// recent list and the activity time stay as they are, and the opened vault is dropped on return.
AppResult<VaultInfo> vault_inspect(AppState&, std::string path, std::optional<kdbx::SecureString> password,
                                   std::optional<std::string> key_file) {
    auto key = build_credentials(password, key_file);
    password.reset();
    if (!key) return std::unexpected(key.error());
    auto bytes = core::read_regular_file(path);
    if (!bytes) return app_fail(core_error_to_string(core::CoreError::io_error(bytes.error())));
    auto vault = core::vault_open_bytes(*bytes, *key);
    if (!vault) return app_fail(core_error_to_string(vault.error()));
    return vault_info_record(*vault);
}

AppResult<std::optional<MergeReport>> vault_save(AppState& app) { return app.vault().save(); }

AppResult<std::optional<MergeReport>> vault_sync(AppState& app) { return app.vault().sync(); }

// Runs the change through change_and_save, then asks the session for its status again, so the
// reply describes the vault after the change.
AppResult<VaultStatus> vault_strengthen_kdf(AppState& app) {
    auto strengthened = change_and_save(app, [](Session& s) -> AppResult<void> {
        core::vault_use_standard_kdf(s.database);
        return {};
    });
    if (!strengthened) return std::unexpected(strengthened.error());
    return app.vault().status();
}

// Takes the whole call instead of a declared argument list because it needs the shell's
// application handle for the clipboard. With no vault open, lock() does nothing and the clipboard
// step still runs.
Answer vault_lock(const Call& c) {
    APP_TRY(st, c.state());
    (*st)->lock();
    clear_copied_secret(c.shell.app());
    return null_reply();
}

// A fixed answer that does not consult the state.
QuickUnlockInfo quick_unlock_info(AppState&) { return QuickUnlockInfo{false, std::nullopt}; }

// Arguments are read in the order given here; a command's state is fetched before them.
constexpr Command kRows[] = {
    {"vault_status", S, declared<&vault_status, State>},
    {"vault_open", A, declared<&vault_open, State, Path<"path">, OptSecret<"password">, OptPath<"keyFile">>},
    {"vault_create", A,
     declared<&vault_create, State, Path<"path">, Text<"name">, OptSecret<"password">, OptPath<"keyFile">>},
    {"vault_inspect", A, declared<&vault_inspect, State, Path<"path">, OptSecret<"password">, OptPath<"keyFile">>},
    {"vault_save", A, declared<&vault_save, State>},
    {"vault_sync", A, declared<&vault_sync, State>},
    {"vault_lock", S, vault_lock},
    {"vault_strengthen_kdf", A, declared<&vault_strengthen_kdf, State>},
    {"quick_unlock_info", S, declared<&quick_unlock_info, State>},
    {"vault_quick_unlock", A, declared<&vault_quick_unlock_blocking, State>},
    {"activity", S, declared<&AppState::touch, State>},
};

}  // namespace

std::span<const Command> session_commands() { return kRows; }

}  // namespace app
