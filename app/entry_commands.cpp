// Entry bodies: listing, reading, editing, history, codes, deletion and the health report.
#include "app/bodies.h"
#include "app/change.h"
#include "app/conversions.h"
#include "app/entry_listing.h"
#include "app/entry_text.h"
#include "app/state.h"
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
    for (auto& f : detail.custom_fields) {
        if (f.key == key) return std::move(f.value);
    }
    return app_fail(fmt::format(fmt::runtime(core::tr("field \"{}\" does not exist", "campo \"{}\" não existe")), key));
}

// The value an `entry_reveal` or `entry_copy` field name names. "custom:" followed by a key names
// that custom field, also one keyed like the entry's own fields ("password", "recovery:0"); any
// other name that is not one of the entry's own names a custom field by its key.
AppResult<kdbx::SecureString> field_value(const core::Vault& vault, const kdbx::Uuid& id,
                                          core::EntryDetail& detail, std::string_view field) {
    constexpr std::string_view kCustom = "custom:";
    if (field.starts_with(kCustom)) return custom_value(detail, field.substr(kCustom.size()));
    if (field == "username") return kdbx::SecureString(detail.summary.username);
    if (field == "password") return std::move(detail.password);
    if (field == "url") return kdbx::SecureString(detail.summary.url);
    if (field == "notes") return kdbx::SecureString(detail.notes);
    if (field == "totp") {
        auto code = core::entry_code(vault, id);
        if (!code) return core_fail(code);
        if (!*code) return app_fail(core::tr("the entry has no 2FA", "a entrada não tem 2FA"));
        return kdbx::SecureString((*code)->code);
    }
    if (field.starts_with("recovery:")) {
        const auto index = recovery_index(field.substr(9));
        if (!index) return app_fail(invalid_code_error());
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

}  // namespace

AppResult<std::vector<core::EntrySummary>> AppState::entries(std::optional<std::string> group,
                                                             std::optional<std::string> query) {
    touch();
    return with_reading([&](const Session& s, auto&) -> AppResult<std::vector<core::EntrySummary>> {
        const std::string_view q = query ? std::string_view(*query) : std::string_view();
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

AppResult<std::string> AppState::entries_text(std::optional<std::string> group, std::optional<std::string> query) {
    const bool words = query && !core::trim_unicode(*query).empty();
    if (group && !words) {
        auto listed = entries(std::move(group), std::move(query));
        if (!listed) return std::unexpected(std::move(listed.error()));
        return json_text_of(*listed);
    }
    touch();
    // The whole vault's list and a search's results are written from the entries themselves, or
    // copied from their texts kept since the first search while the vault stays as it was.
    return with_reading([&](const Session& s, std::optional<ListingCache>& kept) -> AppResult<std::string> {
        if (!words) return kept ? kept->whole_text() : entry_list_text(s.database);
        if (!kept) kept = ListingCache::build(s.database);
        return kept ? kept->search_text(*query) : entry_list_text(core::search_listing(s.database, *query));
    });
}

void AppState::listing_prepare() {
    (void)with_reading([](const Session& s, std::optional<ListingCache>& kept) -> AppResult<bool> {
        if (!kept) kept = ListingCache::build(s.database);
        return kept.has_value();
    });
}

AppResult<EntryDetail> AppState::entry_get(std::string id) {
    touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return with_reading([&](const Session& s, auto&) -> AppResult<EntryDetail> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return core_fail(detail);
        const core::Strength rating = core::strength_estimate(detail->password.view());
        return detail_record(std::move(*detail), rating.bits, core::strength_class_name(rating.strength));
    });
}

AppResult<EntryEdit> AppState::entry_for_edit(std::string id) {
    touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return with_session([&](Session& s) -> AppResult<EntryEdit> {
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
        edit.custom_fields.reserve(detail->custom_fields.size());
        for (auto& f : detail->custom_fields) {
            edit.custom_fields.push_back(FieldInputDto{std::move(f.key), std::move(f.value), f.protect});
        }
        return edit;
    });
}

AppResult<std::vector<HistoryItem>> AppState::entry_history(std::string id) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return with_reading([&](const Session& s, auto&) -> AppResult<std::vector<HistoryItem>> {
        auto versions = core::entry_history_list(s.database, *entry);
        if (!versions) return core_fail(versions);
        std::vector<HistoryItem> out;
        out.reserve(versions->size());
        for (const auto& v : *versions) out.push_back(history_record(v));
        return out;
    });
}

AppResult<std::optional<TotpCode>> AppState::entry_totp(std::string id) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return with_reading([&](const Session& s, auto&) -> AppResult<std::optional<TotpCode>> {
        auto code = core::entry_code(s.database, *entry);
        if (!code) return core_fail(code);
        if (!*code) return std::optional<TotpCode>{};
        return std::optional<TotpCode>(TotpCode{std::move((*code)->code), (*code)->remaining, (*code)->period});
    });
}

AppResult<kdbx::SecureString> AppState::entry_field(std::string id, std::string field) {
    touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return with_reading([&](const Session& s, auto&) -> AppResult<kdbx::SecureString> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return core_fail(detail);
        return field_value(s.database, *entry, *detail, field);
    });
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
    auto saved_id = with_change([&](Session& s) -> AppResult<kdbx::Uuid> {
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

AppResult<std::string> AppState::entry_delete(std::string id) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return change_and_save(*this, [&](Session& s) -> AppResult<std::string> {
        auto removed = core::entry_discard(s.database, *entry);
        if (!removed) return core_fail(removed);
        return std::string(*removed ? "deleted" : "recycled");
    });
}

AppResult<void> AppState::entry_move(std::string id, std::string group) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    auto target = parse_id(group);
    if (!target) return std::unexpected(target.error());
    return change_and_save(*this, [&](Session& s) -> AppResult<void> {
        auto moved = core::entry_move_to_group(s.database, *entry, *target);
        if (!moved) return core_fail(moved);
        return {};
    });
}

AppResult<void> AppState::entry_restore(std::string id, std::uint64_t index) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return change_and_save(*this, [&](Session& s) -> AppResult<void> {
        auto restored = core::entry_restore_version(s.database, *entry, static_cast<std::size_t>(index));
        if (!restored) return core_fail(restored);
        return {};
    });
}

AppResult<core::HealthReport> AppState::health() {
    touch();
    return with_session([&](Session& s) -> AppResult<core::HealthReport> { return core::health_report_call(s.database); });
}

}  // namespace app
