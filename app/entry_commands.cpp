// Entry bodies: listing, reading, editing, history, codes, deletion and the health report.
// Bodies not built yet answer that the command is not available yet.
#include "app/bodies.h"
#include "app/conversions.h"
#include "core/unicode.h"
#include "app/state.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/history.h"
#include "core/strength.h"

namespace app {

AppResult<std::vector<EntrySummary>> AppState::entries(std::optional<std::string>, std::optional<std::string>) {
    return app_fail(not_available_error());
}

AppResult<EntryDetail> AppState::entry_get(std::string id) {
    touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return with_session([&](Session& s) -> AppResult<EntryDetail> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return app_fail(core_error_to_string(detail.error()));
        const core::Strength rating = core::strength_estimate(detail->password.view());
        return detail_record(std::move(*detail), rating.bits, core::strength_class_name(rating.strength));
    });
}

AppResult<EntryEdit> AppState::entry_for_edit(std::string) {
    return app_fail(not_available_error());
}

AppResult<std::vector<HistoryItem>> AppState::entry_history(std::string) {
    return app_fail(not_available_error());
}

AppResult<std::optional<TotpCode>> AppState::entry_totp(std::string) {
    return app_fail(not_available_error());
}

AppResult<kdbx::SecureString> AppState::entry_field(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<std::string> AppState::entry_save(std::optional<std::string> id, std::string group, EntryInputDto input) {
    if (core::trim_unicode(input.title).empty()) return app_fail(core::tr("a title is required", "o título é obrigatório"));
    auto group_id = parse_id(group);
    if (!group_id) return std::unexpected(group_id.error());
    std::optional<kdbx::Uuid> entry_id;
    if (id) {
        auto parsed = parse_id(*id);
        if (!parsed) return std::unexpected(parsed.error());
        entry_id = *parsed;
    }
    touch();
    auto saved_id = with_session([&](Session& s) -> AppResult<kdbx::Uuid> {
        core::EntryInput in = entry_input_record(std::move(input));
        kdbx::Uuid target;
        if (entry_id) {
            auto updated = core::entry_update(s.database, *entry_id, in);
            if (!updated) return app_fail(core_error_to_string(updated.error()));
            // The fields may have changed even if the move below fails.
            if (*updated) s.unsaved = true;
            auto detail = core::entry_detail(s.database, *entry_id);
            if (!detail) return app_fail(core_error_to_string(detail.error()));
            if (detail->summary.group_id != *group_id) {
                auto moved = core::entry_move_to_group(s.database, *entry_id, *group_id);
                if (!moved) return app_fail(core_error_to_string(moved.error()));
            }
            target = *entry_id;
        } else {
            auto added = core::entry_add(s.database, *group_id, in);
            if (!added) return app_fail(core_error_to_string(added.error()));
            target = *added;
        }
        core::history_maintain(s.database);
        s.unsaved = true;
        return target;
    });
    if (!saved_id) return std::unexpected(saved_id.error());
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return saved_id->to_string();
}

AppResult<std::string> AppState::entry_delete(std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::entry_move(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::entry_restore(std::string, std::uint64_t) {
    return app_fail(not_available_error());
}

AppResult<HealthReport> AppState::health() {
    return app_fail(not_available_error());
}

}  // namespace app
