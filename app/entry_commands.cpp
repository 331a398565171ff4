// The entry commands: listing, reading, editing, history, codes, copying, deletion and the
// health report.
#include "app/change_and_save.h"
#include "app/clipboard.h"
#include "app/command_rows.h"
#include "app/entry_records.h"
#include "app/entry_listing.h"
#include "app/entry_text.h"
#include "core/unicode.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/health.h"
#include "core/history.h"
#include "core/otp.h"
#include "core/search.h"
#include "core/strength.h"

#include <fmt/format.h>

namespace app {

namespace {

// The custom field keyed `key`, byte for byte.
AppResult<kdbx::SecureString> custom_value(core::EntryDetail& detail, std::string_view key) {
    // The first field with the key wins. Its value is moved out, so the detail no longer holds it
    // afterwards.
    for (auto& f : detail.custom_fields) {
        if (f.key == key) return std::move(f.value);
    }
    return app_fail(core::tr(core::texts::field_missing, key));
}

// The value an `entry_reveal` or `entry_copy` field name names. "custom:" followed by a key names
// that custom field, also one keyed like the entry's own fields ("password", "recovery:0"); any
// other name that is not one of the entry's own names a custom field by its key.
AppResult<kdbx::SecureString> field_value(const core::Vault& vault, const kdbx::Uuid& id,
                                          core::EntryDetail& detail, std::string_view field) {
    // For "custom:password" the 7 characters of the prefix are cut and "password" is looked up
    // among the custom fields, so the comparisons below never see it.
    constexpr std::string_view kCustom = "custom:";
    if (field.starts_with(kCustom)) return custom_value(detail, field.substr(kCustom.size()));
    if (field == "username") return kdbx::SecureString(detail.summary.username);
    // The password is moved rather than copied, as the detail is a local of entry_field and is
    // dropped right after. The other texts are plain strings and are copied into secure ones.
    if (field == "password") return std::move(detail.password);
    if (field == "url") return kdbx::SecureString(detail.summary.url);
    if (field == "notes") return kdbx::SecureString(detail.notes);
    if (field == "totp") {
        // The result has two layers: a failure is the core's error, while success holding nothing
        // means the entry has no one-time code, which is an error for someone who asked for that
        // field.
        auto code = core::entry_code(vault, id);
        if (!code) return core_fail(code);
        if (!*code) return app_fail(core::tr(core::texts::entry_has_no_2fa));
        return kdbx::SecureString((*code)->code);
    }
    if (field.starts_with("recovery:")) {
        // What follows the 9 characters of "recovery:" is the index, so "recovery:0" gives "0". It
        // is parsed before the fields are searched, so a malformed index is reported as an invalid
        // code even on an entry without recovery codes.
        const auto index = recovery_index(field.substr(9));
        if (!index) return app_fail(invalid_code_error());
        // The first field keyed kRecoveryField decides: if it has no code at the index, the answer
        // is an invalid code. The error after the loop is reached only when no such field exists.
        for (const auto& f : detail.custom_fields) {
            if (f.key != kRecoveryField) continue;
            auto code = recovery_code(f.value.view(), *index);
            if (!code) return app_fail(invalid_code_error());
            return std::move(*code);
        }
        return app_fail(no_recovery_codes_error());
    }
    return custom_value(detail, field);
}

// Picks the list by precedence: a query with words, then the group, then the whole vault.
AppResult<std::vector<core::EntrySummary>> entries(AppState& app, std::optional<std::string> group,
                                                             std::optional<std::string> query) {
    app.touch();
    return app.vault().read([&](Session& s) -> AppResult<std::vector<core::EntrySummary>> {
        const std::string_view q = query ? std::string_view(*query) : std::string_view();
        // A query of only whitespace counts as none. One with words searches the whole vault and
        // the group is ignored; the query is passed on untrimmed.
        if (!core::trim_unicode(q).empty()) return core::all_entries_listing(s.database, q);
        if (group) {
            auto id = parse_id(*group);
            if (!id) return std::unexpected(id.error());
            auto listed = core::group_entries_sorted(s.database, *id);
            if (!listed) return core_fail(listed);
            return std::move(*listed);
        }
        return core::entry_list_all(s.database);
    });
}

// Answers the list as finished JSON text. A group's list is built as summaries by entries() and
// then written out; the whole vault's list and search results skip the summaries. A group with the
// query "mail" gives a search of the whole vault, while the same group with " " gives the group's
// list.
AppResult<std::string> entries_text(AppState& app, std::optional<std::string> group, std::optional<std::string> query) {
    const bool words = query && !core::trim_unicode(*query).empty();
    // The same whitespace test as in entries() is used here, so the call below ends in its group
    // branch.
    if (group && !words) {
        auto listed = entries(app, std::move(group), std::move(query));
        if (!listed) return std::unexpected(std::move(listed.error()));
        return json_text_of(*listed);
    }
    // The branch above has returned by now, and entries() calls touch() for it.
    app.touch();
    // The whole vault's list and a search's results are written from the entries themselves, or
    // copied from their texts kept since the first search while the vault stays as it was.
    return app.vault().read([&](Session& s) -> AppResult<std::string> {
        // A reference into the session, so a cache built here outlives this call and serves later
        // ones. Only a search builds it; listing the whole vault uses it if present but does not
        // create it.
        std::optional<ListingCache>& kept = s.listing;
        if (!words) return kept ? kept->whole_text() : entry_list_text(s.database);
        // build() gives nothing when the list cannot be written. The search is then written
        // directly from its own listing, and the next search tries to build the cache again.
        if (!kept) kept = ListingCache::build(s.database);
        return kept ? kept->search_text(*query) : entry_list_text(core::search_listing(s.database, *query));
    });
}

// The id is parsed before the vault is read, so a malformed one is answered without going to the
// session.
AppResult<EntryDetail> entry_get(AppState& app, std::string id) {
    app.touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return app.vault().read([&](Session& s) -> AppResult<EntryDetail> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return core_fail(detail);
        // The rating has to be taken before the detail is moved away on the next line. The reply
        // carries the rating and whether there is a password, not the password.
        const core::Strength rating = core::strength_estimate(detail->password.view());
        return detail_record(std::move(*detail), rating.bits, core::strength_class_name(rating.strength));
    });
}

// Unlike entry_get, this hands out everything an editor must send back: the password, the otp
// text, and all custom fields with their protected values, including those keyed "TimeOtp-" that
// detail_record drops. Dropping one here would hide it from the form that later saves the entry.
AppResult<EntryEdit> entry_for_edit(AppState& app, std::string id) {
    app.touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return app.vault().read([&](Session& s) -> AppResult<EntryEdit> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return core_fail(detail);
        EntryEdit edit;
        edit.title = std::move(detail->summary.title);
        edit.username = std::move(detail->summary.username);
        edit.password = std::move(detail->password);
        edit.url = std::move(detail->summary.url);
        edit.notes = std::move(detail->notes);
        edit.tags = std::move(detail->summary.tags);
        edit.otp = std::move(detail->otp);
        edit.custom_fields = std::move(detail->custom_fields);
        return edit;
    });
}

// Versions keep the order the core lists them in. That matters to callers, because entry_restore
// picks a version by index.
AppResult<std::vector<HistoryItem>> entry_history(AppState& app, std::string id) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return app.vault().read([&](Session& s) -> AppResult<std::vector<HistoryItem>> {
        auto versions = core::entry_history_list(s.database, *entry);
        if (!versions) return core_fail(versions);
        std::vector<HistoryItem> out;
        out.reserve(versions->size());
        for (const auto& v : *versions) out.push_back(history_record(v));
        return out;
    });
}

// An entry without a one-time code is a success holding nothing here, whereas field_value answers
// an error for it. A failure is left for a bad id or an error from the core.
AppResult<std::optional<TotpCode>> entry_totp(AppState& app, std::string id) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return app.vault().read([&](Session& s) -> AppResult<std::optional<TotpCode>> {
        auto code = core::entry_code(s.database, *entry);
        if (!code) return core_fail(code);
        if (!*code) return std::optional<TotpCode>{};
        return std::optional<TotpCode>(TotpCode{std::move((*code)->code), (*code)->remaining, (*code)->period});
    });
}

// Serves both entry_reveal, through the table, and entry_copy, which passes the value to the
// clipboard.
AppResult<kdbx::SecureString> entry_field(AppState& app, std::string id, std::string field) {
    app.touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return app.vault().read([&](Session& s) -> AppResult<kdbx::SecureString> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return core_fail(detail);
        return field_value(s.database, *entry, *detail, field);
    });
}

// Without an id the entry is added to the group; with one it is updated, and moved if the group
// differs. Both ways answer the entry's id. The title and both ids are checked before
// change_and_save, so bad input is refused before any change begins.
AppResult<std::string> entry_save(AppState& app, std::optional<std::string> id, std::string group, core::EntryInput input) {
    if (core::trim_unicode(input.title).empty()) return app_fail(core::tr(core::texts::title_required));
    auto group_id = parse_id(group);
    if (!group_id) return std::unexpected(group_id.error());
    std::optional<kdbx::Uuid> entry_id;
    if (id) {
        auto parsed = parse_id(*id);
        if (!parsed) return std::unexpected(parsed.error());
        entry_id = *parsed;
    }
    return change_and_save(app, [&](Session& s) -> AppResult<std::string> {
        // This moves the input out of the enclosing function, so the body can run only once with
        // its contents intact.
        const core::EntryInput in = clean_entry_input(std::move(input));
        if (!entry_id) {
            auto added = core::entry_add(s.database, *group_id, in);
            if (!added) return core_fail(added);
            return added->to_string();
        }
        auto updated = core::entry_update(s.database, *entry_id, in);
        if (!updated) return core_fail(updated);
        // The fields may have changed even if the move below fails.
        if (*updated) s.unsaved = true;
        // Read back to learn which group the entry is in now. The move is made only when that
        // differs from the requested group, so saving in place does not count as a move.
        auto detail = core::entry_detail(s.database, *entry_id);
        if (!detail) return core_fail(detail);
        if (detail->summary.group_id != *group_id) {
            auto moved = core::entry_move_to_group(s.database, *entry_id, *group_id);
            if (!moved) return core_fail(moved);
        }
        return entry_id->to_string();
    });
}

// The answer tells the two outcomes apart: "deleted" when the core reports the entry as removed
// for good, "recycled" otherwise.
AppResult<std::string> entry_delete(AppState& app, std::string id) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return change_and_save(app, [&](Session& s) -> AppResult<std::string> {
        auto removed = core::entry_discard(s.database, *entry);
        if (!removed) return core_fail(removed);
        return std::string(*removed ? "deleted" : "recycled");
    });
}

// Both ids are parsed first, so a malformed target group fails before change_and_save is entered.
AppResult<void> entry_move(AppState& app, std::string id, std::string group) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    auto target = parse_id(group);
    if (!target) return std::unexpected(target.error());
    return change_and_save(app, [&](Session& s) -> AppResult<void> {
        auto moved = core::entry_move_to_group(s.database, *entry, *target);
        if (!moved) return core_fail(moved);
        return {};
    });
}

// The index is not checked here; it goes to the core, and a failure there becomes the answer.
AppResult<void> entry_restore(AppState& app, std::string id, std::uint64_t index) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return change_and_save(app, [&](Session& s) -> AppResult<void> {
        auto restored = core::entry_restore_version(s.database, *entry, static_cast<std::size_t>(index));
        if (!restored) return core_fail(restored);
        return {};
    });
}

AppResult<core::HealthReport> health(AppState& app) {
    app.touch();
    return app.vault().read([&](Session& s) -> AppResult<core::HealthReport> { return core::health_report_call(s.database); });
}

// Written by hand because entries_text already yields JSON: the text is returned as the answer
// itself, without going through reply() as entry_copy's result does.
Answer entries_reply(const Call& c) {
    APP_TRY(st, c.state());
    auto a = c.args();
    APP_TRY(group, a.opt_text("group"));
    APP_TRY(query, a.opt_text("query"));
    return entries_text(**st, std::move(*group), std::move(*query));
}

Answer entry_copy(const Call& c) {
    AppHandle& app = c.shell.app();
    APP_TRY(st, c.state());
    auto a = c.args();
    APP_TRY(id, a.text("id"));
    APP_TRY(field, a.text("field"));
    // The value is fetched before the settings are read and the clipboard is touched, so a missing
    // entry or field leaves the clipboard as it was. The value goes to the clipboard call and is
    // not itself the answer.
    APP_TRY(value, entry_field(**st, std::move(*id), std::move(*field)));
    const auto seconds = (*st)->settings_get().clipboard_clear_seconds;
    return reply(copy_to_clipboard_with_clear(app, std::move(*value), seconds));
}

// After State, each row lists its arguments in the order of the function's parameters, so
// reordering one side means reordering the other. invoke_handler compares names exactly and stops
// at the first match, so a name repeated in a later row would never run.
constexpr Command kRows[] = {
    {"entries", S, entries_reply},
    {"entry_get", S, declared<&entry_get, State, Text<"id">>},
    {"entry_for_edit", S, declared<&entry_for_edit, State, Text<"id">>},
    {"entry_history", S, declared<&entry_history, State, Text<"id">>},
    {"entry_totp", S, declared<&entry_totp, State, Text<"id">>},
    {"entry_reveal", S, declared<&entry_field, State, Text<"id">, Text<"field">>},
    {"entry_copy", S, entry_copy},
    {"entry_save", A, declared<&entry_save, State, OptText<"id">, Text<"group">, Record<"input", &read_entry_input>>},
    {"entry_delete", A, declared<&entry_delete, State, Text<"id">>},
    {"entry_move", A, declared<&entry_move, State, Text<"id">, Text<"group">>},
    {"entry_restore", A, declared<&entry_restore, State, Text<"id">, Index<"index">>},
    {"health", A, declared<&health, State>},
};

}  // namespace

// The span points at an array that lives as long as the program, so it stays valid after the call;
// table() copies the rows from it.
std::span<const Command> entry_commands() { return kRows; }

}  // namespace app
