/*
 * Converts the settings record between JSON and the Settings struct, in both directions. Reading
 * goes through one table of field readers per record, and each reader stores its value in a local
 * result that is returned only if the whole record was accepted. File text and command arguments
 * share these readers, but only the file route adds the position of a fault to the message.
 * Writing builds an ordered JSON object whose keys must match the names in the reader tables, or
 * saved settings would not load again. Value limits are not applied here; AppState::settings_set
 * does that.
 */
#include "app/settings.h"

#include "app/json/fault_place.h"
#include "app/json/file_text.h"
#include "app/json/read_errors.h"
#include "app/json/record_reader.h"
#include "app/json/value_readers.h"

#include <limits>

namespace app {
namespace {

// The upper bound given to read_unsigned is the largest 32-bit value, so the narrowing cast below
// cannot lose digits.
template <class J>
ReadResult<std::uint32_t> read_u32(const J& v) {
    auto n = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
}

// The readers capture the local result by reference, so they must run before it is returned. The
// first failing one ends the record with its error.
template <class J>
ReadResult<RecentVault> read_recent(const J& value) {
    RecentVault out;
    FieldReader<J> fields[] = {
        {"path", true,
         [&](const J& v) -> ReadResult<void> {
             auto s = read_string(v);
             if (!s) return std::unexpected(s.error());
             out.path = std::move(*s);
             return {};
         }},
        {"keyFile", false,
         [&](const J& v) -> ReadResult<void> {
             auto s = read_opt_string(&v);
             if (!s) return std::unexpected(s.error());
             out.key_file = std::move(*s);
             return {};
         }},
        {"exists", false,
         [&](const J& v) -> ReadResult<void> {
             auto b = read_bool(v);
             if (!b) return std::unexpected(b.error());
             out.exists = *b;
             return {};
         }},
    };
    if (auto r = read_record<J>(value, "struct RecentVault", fields, 2); !r) return std::unexpected(r.error());
    return out;
}

template <class J>
ReadResult<Settings> read_settings(const J& value) {
    // Starts from the struct's defaults, so a field whose reader does not run keeps its value, for
    // instance 5 minutes for the auto-lock.
    Settings out;
    FieldReader<J> fields[] = {
        {"autoLockMinutes", false,
         [&](const J& v) -> ReadResult<void> {
             auto n = read_u32(v);
             if (!n) return std::unexpected(n.error());
             out.auto_lock_minutes = *n;
             return {};
         }},
        {"clipboardClearSeconds", false,
         [&](const J& v) -> ReadResult<void> {
             auto n = read_u32(v);
             if (!n) return std::unexpected(n.error());
             out.clipboard_clear_seconds = *n;
             return {};
         }},
        {"groupSort", false,
         [&](const J& v) -> ReadResult<void> {
             // The reader yields a position in this list: 0 is "name" and anything else is manual.
             // Reordering the list would swap the two meanings without an error.
             auto s = read_unit_variant(v, {"name", "manual"});
             if (!s) return std::unexpected(s.error());
             out.group_sort = *s == 0 ? GroupSort::Name : GroupSort::Manual;
             return {};
         }},
        {"quickUnlock", false,
         [&](const J& v) -> ReadResult<void> {
             auto b = read_bool(v);
             if (!b) return std::unexpected(b.error());
             out.quick_unlock = *b;
             return {};
         }},
        {"recent", false,
         [&](const J& v) -> ReadResult<void> {
             if (!v.is_array()) return read_fail(invalid_type(v, "a sequence"));
             // Collected aside and moved in only when every item was read; one bad item fails the
             // whole settings record.
             std::vector<RecentVault> list;
             for (const auto& item : v) {
                 auto r = read_recent(item);
                 if (!r) return std::unexpected(r.error());
                 list.push_back(std::move(*r));
             }
             out.recent = std::move(list);
             return {};
         }},
    };
    if (auto r = read_record<J>(value, "struct Settings", fields, 0); !r) return std::unexpected(r.error());
    return out;
}

}  // namespace

// These words must stay the same as those accepted by the groupSort reader.
std::string_view group_sort_name(GroupSort sort) { return sort == GroupSort::Manual ? "manual" : "name"; }

ReadResult<Settings> settings_from_file_text(std::string_view text) {
    auto value = parse_file_text(text);
    if (!value) return std::unexpected(value.error());
    FaultAt fault;
    // The note is tied to the fault record and has to exist while read_settings runs, since the
    // offset worked out afterwards depends on what was recorded.
    const FaultNote note(fault);
    auto settings = read_settings(*value);
    if (!settings) return read_fail(settings.error() + place_of(text, fault_offset(text, *value, fault)));
    return settings;
}

// There is no source text to point into here, so errors come back without a place.
ReadResult<Settings> settings_from_json(const Json& value) { return read_settings(value); }

OJson settings_to_json(const Settings& s) {
    OJson recent = OJson::array();
    for (const auto& r : s.recent) {
        OJson item = OJson::object();
        item["path"] = r.path;
        // An absent key file is written as null, so the key is present in every item.
        item["keyFile"] = r.key_file ? OJson(*r.key_file) : OJson(nullptr);
        item["exists"] = r.exists;
        recent.push_back(std::move(item));
    }
    OJson out = OJson::object();
    out["autoLockMinutes"] = s.auto_lock_minutes;
    out["clipboardClearSeconds"] = s.clipboard_clear_seconds;
    out["groupSort"] = group_sort_name(s.group_sort);
    out["quickUnlock"] = s.quick_unlock;
    out["recent"] = std::move(recent);
    return out;
}

std::string settings_file_text(const Settings& settings) {
    // Recent paths come from the file system and may hold bytes that are not UTF-8.
    return settings_to_json(settings).dump(2, ' ', false, OJson::error_handler_t::replace);
}

}  // namespace app
