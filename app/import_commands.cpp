// The vault import commands: opening or merging another vault, copying one under new
// credentials, CSV.
#include "app/change_and_save.h"
#include "app/command_rows.h"
#include "app/local_vaults.h"
#include "app/session_commands.h"
#include "core/files.h"
#include "core/saving.h"
#include "core/unicode.h"
#include "core/csv_import.h"
#include "core/history.h"
#include "core/merge.h"

#include <fmt/format.h>

#include <limits>
#include <sys/stat.h>

namespace app {

namespace {

// 32 MiB, that is 33554432 bytes.
constexpr std::uint64_t kCsvLimit = 32ull << 20;

std::string import_group_name(std::string_view source) {
    return core::tr(core::texts::imported_from, source);
}

// Reads and opens a vault file the user named; failures are the core's texts.
AppResult<core::Vault> open_named_vault(const std::string& path, const core::Credentials& key) {
    auto bytes = core::read_regular_file(path);
    if (!bytes) return app_fail(core_error_to_string(core::CoreError::io_error(bytes.error())));
    auto vault = core::vault_open_bytes(*bytes, key);
    if (!vault) return app_fail(core_error_to_string(vault.error()));
    return std::move(*vault);
}

// True for an empty text as well.
bool only_space(std::string_view text) {
    return core::trim_unicode(text).empty();
}

// The file name without its last extension, or `fallback` when the path has no file name.
std::string source_name(const std::string& path, std::string_view fallback) {
    // "/tmp/old.kdbx" gives "old" and "a.b.csv" gives "a.b"; "/tmp/" has no file name and gives
    // the fallback. "." and ".." count as file names to the library, so they are tested by hand.
    const std::filesystem::path p(path);
    if (!p.has_filename() || p.filename() == "." || p.filename() == "..") return std::string(fallback);
    return path_to_text(p.stem());
}

// Brings another vault into the open one. The other file is read and decrypted before
// change_and_save begins, so a wrong password or an unreadable file leaves the open vault
// untouched.
AppResult<MergeReport> import_merge(AppState& app, std::string path, std::optional<kdbx::SecureString> password,
                                    std::optional<std::string> key_file) {
    auto key = build_credentials(password, key_file);
    // Dropped before the key is checked, so the password is let go on the failing path too.
    password.reset();
    if (!key) return std::unexpected(key.error());
    auto other = open_named_vault(path, *key);
    if (!other) return std::unexpected(other.error());

    // What the merge brings keeps its histories as they were.
    return change_and_save(app, [&](Session& s) -> AppResult<MergeReport> {
        MergeReport r;
        // The root group's id tells the cases apart: the same id means a copy of this vault,
        // merged entry by entry; a different id means a foreign vault, copied whole into a group
        // of its own.
        if (other->db.root.uuid == s.database.db.root.uuid) {
            // A copy of this same vault: merged as saving merges.
            auto counts = core::vault_sync_merge(s.database, other->db);
            if (!counts) {
                // The merge may have changed something before it failed, and the session must not
                // pass for saved then.
                s.unsaved = true;
                return app_fail(core_error_to_string(counts.error()));
            }
            // Tells the reader of the report which counts apply: created, updated, moved and
            // deleted here, groups, entries and attachments in the other branch.
            r.merged = true;
            r.created = counts->created;
            r.updated = counts->updated;
            r.moved = counts->moved;
            r.deleted = counts->deleted;
        } else {
            const auto described = core::vault_info(*other).name;
            // A vault without a name, or with a blank one, is called after its file, and "KeePass"
            // if the path has no file name.
            const std::string name = described && !only_space(*described) ? *described : source_name(path, "KeePass");
            auto counts = core::import_as_copy(s.database, other->db, import_group_name(name));
            if (!counts) {
                s.unsaved = true;  // the copy may have begun
                return app_fail(core_error_to_string(counts.error()));
            }
            r.groups = counts->groups;
            r.entries = counts->entries;
            r.attachments = counts->attachments;
        }
        return r;
    }, Upkeep::None);
}

// Writes the source vault to a new file under new credentials and opens that file as the session.
// The cheap checks come first, then both keys, then the decryption; the session starts only after
// the file has been written and read back.
AppResult<VaultStatus> import_copy(AppState& app, CopyRequest request) {
    struct stat st {};
    // Whatever already exists at the destination is refused, a directory included.
    if (::stat(request.dest.c_str(), &st) == 0) {
        return app_fail(core::tr(core::texts::file_exists));
    }
    // Reached only when nothing was found at `dest`, so a source equal to it could not be read
    // anyway; this gives that case its own message.
    if (same_components(request.source, request.dest)) {
        return app_fail(core::tr(core::texts::choose_different_file));
    }
    // Counts characters, not bytes: seven are refused even if they take fourteen bytes, and eight
    // pass. Without a new password, as with a key file alone, the test is skipped.
    if (request.new_password && core::utf8_count(request.new_password->view()) <= 7) {
        return app_fail(core::tr(core::texts::master_password_too_short));
    }
    auto source_key = build_credentials(request.password, request.key_file);
    request.password.reset();
    if (!source_key) return std::unexpected(source_key.error());
    auto new_key = build_credentials(request.new_password, request.new_key_file);
    request.new_password.reset();
    if (!new_key) return std::unexpected(new_key.error());

    auto vault = open_named_vault(request.source, *source_key);
    if (!vault) return std::unexpected(vault.error());
    // Must come before vault_to_bytes, or the copy would be written with the source's key
    // derivation settings.
    core::vault_use_standard_kdf(*vault);
    auto bytes = core::vault_to_bytes(*vault, *new_key);
    if (!bytes) return app_fail(core_error_to_string(bytes.error()));
    auto written = core::vault_write_bytes(*bytes, request.dest);
    if (!written) return app_fail(core_error_to_string(written.error()));
    // Only asks whether the copy can be read; the bytes read are dropped.
    if (auto back = core::read_regular_file(request.dest); !back) return app_fail(error_to_string(back.error()));
    // The kept hash is that of the bytes written, whatever may have replaced them since.
    app.start_session(std::move(*vault), request.dest, std::move(*new_key), *written, request.new_key_file);
    // Describes the new session, so it has to follow start_session.
    return app.vault().status();
}

AppResult<MergeReport> import_csv(AppState& app, std::string path) {
    auto bytes = core::read_regular_file(path, kCsvLimit);
    if (!bytes) {
        // Passing kCsvLimit gets its own text; other read errors keep the system's.
        if (bytes.error() == std::errc::file_too_large) {
            return app_fail(core::tr(core::texts::csv_too_large));
        }
        return app_fail(error_to_string(bytes.error()));
    }
    // "/tmp/logins.csv" gives a group named for "logins".
    const std::string group_name = import_group_name(source_name(path, "CSV"));
    return change_and_save(app, [&](Session& s) -> AppResult<MergeReport> {
        // The import reads every row before it changes the vault: a failure changes nothing.
        auto imported = core::import_csv(s.database, *bytes, group_name);
        if (!imported) return core_fail(imported);
        MergeReport r;
        r.groups = imported->groups;
        r.entries = imported->entries;
        r.format = std::string(core::csv_source_name(imported->source));
        return r;
    });
}

// Reads its arguments by hand because `mode` decides which of two handlers runs and the reply is
// reordered. All four are read before either handler starts, so a bad `mode` opens nothing.
Answer vault_import(const Call& c) {
    APP_TRY(st, c.state());
    auto a = c.args();
    APP_TRY(path, a.path("path"));
    APP_TRY(password, a.opt_secret("password"));
    APP_TRY(key_file, a.opt_path("keyFile"));
    APP_TRY(mode, a.record("mode", &read_import_mode));
    // This reply is written with every object's keys in byte order.
    Answer r = *mode == ImportMode::Open
                   ? reply(vault_open(**st, std::move(*path), std::move(*password), std::move(*key_file)))
                   : reply(import_merge(**st, std::move(*path), std::move(*password), std::move(*key_file)));
    // A failure is passed on as it is; only a successful reply has its keys sorted.
    if (!r) return r;
    return sorted_keys(*r);
}

constexpr Command kRows[] = {
    {"vault_import", A, vault_import},
    {"vault_import_copy", A, declared<&import_copy, State, Record<"request", &read_copy_request>>},
    {"vault_import_csv", A, declared<&import_csv, State, Path<"path">>},
};

}  // namespace

std::span<const Command> import_commands() { return kRows; }

}  // namespace app
