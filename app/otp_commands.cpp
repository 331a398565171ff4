// The one-time-code commands: QR decoding, the import of scanned accounts and recovery codes.
// Scanned accounts wait in the session's pending list until the user places them into new or
// existing entries.
#include "app/change_and_save.h"
#include "app/command_rows.h"
#include "app/entry_records.h"
#include "app/entry_text.h"
#include "app/qr_decode.h"
#include "core/entries.h"
#include "core/otp.h"
#include "core/otp_match.h"

#include <algorithm>

namespace app {

namespace {

// Copies the item, so the pending list keeps its own account. Matching, adding and linking in the
// core all take the account in this form.
core::OtpAccount core_account(const PendingOtpAccount& item) {
    return core::OtpAccount{item.issuer, item.name, item.url, item.supported};
}

// Every pending item with the entries it may belong to; keys are the items' positions.
std::vector<OtpCandidate> candidate_list(const Session& s) {
    std::vector<OtpCandidate> out;
    out.reserve(s.pending_otp.size());
    for (std::size_t i = 0; i < s.pending_otp.size(); ++i) {
        const PendingOtpAccount& item = s.pending_otp[i];
        // The matches are worked out afresh on each call, so they reflect the database as it is
        // now, not as it was at the scan.
        core::AccountMatches matches = core::otp_account_candidates(s.database, core_account(item));
        OtpCandidate c;
        // otp_scan only appends to the list, so keys handed out earlier keep their meaning until
        // otp_clear empties it.
        c.key = i;
        c.issuer = item.issuer;
        c.name = item.name;
        c.supported = item.supported;
        // Must come before the entries are moved into c.candidates below. The test for an empty
        // list guards front(), which is undefined on an empty vector.
        if (matches.suggested && !matches.entries.empty()) c.suggested = matches.entries.front().id;
        c.already = matches.already;
        c.candidates = std::move(matches.entries);
        out.push_back(std::move(c));
    }
    return out;
}

// The text is parsed before the vault is read, so a bad text returns the core's error and leaves
// the pending list as it was. The reply lists everything pending, not just what this scan added.
AppResult<OtpScanReport> otp_scan(AppState& app, std::string text) {
    app.touch();
    auto scan = core::qr_text_to_otp_accounts(text);
    if (!scan) return core_fail(scan);
    return app.vault().read([&](Session& s) -> AppResult<OtpScanReport> {
        OtpScanReport report;
        for (auto& account : scan->accounts) {
            // The URL alone decides what counts as a duplicate. Accounts appended earlier in this
            // loop are compared too, so a URL that occurs twice in one scan adds 1.
            const bool pending = std::any_of(s.pending_otp.begin(), s.pending_otp.end(), [&](const auto& item) {
                return item.url.view() == account.url.view();
            });
            if (pending) continue;
            s.pending_otp.push_back(PendingOtpAccount{std::move(account.issuer), std::move(account.name),
                                                      std::move(account.url), account.supported});
            ++report.added;
        }
        // The index counts from 0 in the core and from 1 in the reply: index 0 of size 3 is
        // reported as 1 and 3.
        if (scan->batch) {
            // Widened before adding; the core keeps 0 <= index < size <= 2^31 - 1.
            report.batch = std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(scan->batch->index) + 1u,
                                                        static_cast<std::uint32_t>(scan->batch->size)};
        }
        // Built after the loop so that the new accounts are listed with their keys.
        report.items = candidate_list(s);
        return report;
    });
}

AppResult<std::vector<OtpCandidate>> otp_pending(AppState& app) {
    return app.vault().read([](Session& s) -> AppResult<std::vector<OtpCandidate>> { return candidate_list(s); });
}

// The pending list belongs to the session, not the database, so clearing it does not go through
// change_and_save.
AppResult<void> otp_clear(AppState& app) {
    return app.vault().read([](Session& s) -> AppResult<void> {
        s.pending_otp.clear();
        return {};
    });
}

// Works in three steps: copy the pending list, apply the choices and save, then clear the list.
// Success clears all of it, skipped accounts included; an error in applying or saving returns
// before the clearing, so the accounts stay pending.
AppResult<OtpApplyReport> otp_apply(AppState& app, std::vector<OtpChoice> choices) {
    // The keys refer to the list as it stood when the command began.
    auto items = app.vault().read([](Session& s) -> AppResult<std::vector<PendingOtpAccount>> { return s.pending_otp; });
    if (!items) return std::unexpected(items.error());
    auto applied = change_and_save(app, [&](Session& s) -> AppResult<OtpApplyReport> {
        OtpApplyReport report;
        // What was changed before a failing choice stays in the vault, which is then unsaved.
        bool changed = false;
        // The error returns inside the loop go through here so that earlier changes get flagged.
        // If the first choice adds an entry and the second has a malformed id, the entry stays and
        // the session is marked unsaved.
        auto failed = [&](std::string message) {
            if (changed) s.unsaved = true;
            return std::unexpected(std::move(message));
        };
        for (const OtpChoice& choice : choices) {
            // A key past the end of the copied list is passed over without being counted: with 2
            // items, key 2 changes no counter.
            if (choice.key >= items->size()) continue;
            const PendingOtpAccount& item = (*items)[choice.key];
            // An unsupported account is skipped even when its target names an entry.
            if (!item.supported || choice.target.empty() || choice.target == "skip") {
                ++report.skipped;
            } else if (choice.target == "new") {
                // The number of root groups is compared before and after, to learn whether the
                // call made the group. This is noted before the entry is added, so a failure there
                // still marks the new group as unsaved.
                const std::size_t groups = s.database.db.root.groups.size();
                auto group = core::twofa_group_ensure(s.database);
                if (!group) return failed(core_error_to_string(group.error()));
                changed = changed || s.database.db.root.groups.size() != groups;  // the group was made
                auto added = core::twofa_entry_add(s.database, *group, core_account(item));
                if (!added) return failed(core_error_to_string(added.error()));
                changed = true;
                ++report.created;
            } else {
                // Whatever is neither empty, "skip" nor "new" is taken as an entry id.
                auto entry = parse_id(choice.target);
                if (!entry) return failed(entry.error());
                auto linked = core::entry_update_call(s.database, *entry, core_account(item));
                if (!linked) return failed(core_error_to_string(linked.error()));
                changed = true;
                ++report.linked;
            }
        }
        return report;
    });
    if (!applied) return applied;
    if (auto cleared = otp_clear(app); !cleared) return std::unexpected(cleared.error());
    return applied;
}

// The field is edited in the entry's view and written back by entry_update as the last step, so a
// missing field or a rejected index returns before anything is written.
AppResult<void> recovery_mark(AppState& app, std::string id, std::uint64_t index, bool used) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return change_and_save(app, [&](Session& s) -> AppResult<void> {
        auto view = core::entry_view(s.database, *entry);
        if (!view) return core_fail(view);
        auto field = std::find_if(view->custom_fields.begin(), view->custom_fields.end(),
                                  [](const core::CustomField& f) { return f.key == kRecoveryField; });
        if (field == view->custom_fields.end()) {
            return app_fail(no_recovery_codes_error());
        }
        // Takes the whole text of the field and gives back a whole new text, which replaces the
        // old one only when the marking succeeded.
        auto marked = recovery_marked(field->value.view(), index, used);
        if (!marked) return app_fail(invalid_code_error());
        field->value = std::move(*marked);
        auto updated = core::entry_update(s.database, *entry, *view);
        if (!updated) return core_fail(updated);
        return {};
    });
}

// The argument readers in a row stand in the order of the function's parameters, so a changed
// signature needs its row changed too.
constexpr Command kRows[] = {
    {"qr_decode", A, declared<&qr_decode_body, Text<"data">>},
    {"qr_decode_file", A, declared<&qr_decode_file_body, Path<"path">>},
    {"otp_scan", S, declared<&otp_scan, State, Text<"text">>},
    {"otp_pending", S, declared<&otp_pending, State>},
    {"otp_apply", A, declared<&otp_apply, State, Record<"choices", &read_otp_choices>>},
    {"otp_clear", S, declared<&otp_clear, State>},
    {"recovery_mark", S, declared<&recovery_mark, State, Text<"id">, Index<"index">, Bool<"used">>},
};

}  // namespace

// The span refers to a constant array of static storage, so it stays valid for the whole run.
std::span<const Command> otp_commands() { return kRows; }

}  // namespace app
