/*
 * Converts the core's entry, group, history and health records into the app's own, and an
 * EntryInputDto the other way into the core's input. The summary, detail, group and health
 * conversions take their source by rvalue and move texts out of it, so a source must not be read
 * afterwards. Group trees need two passes: the nodes are rebuilt first, then the totals are summed
 * from the leaves up. Input is cleaned before it is converted, so blank tags and custom fields
 * without a key do not reach the core.
 */
#include "app/conversions.h"

#include "core/unicode.h"

#include <cmath>

namespace app {
double round_bits(double bits) { return std::round(bits); }

// The match is case-sensitive and at the start of the key only: "TimeOtp-Secret" matches,
// "timeotp-secret" and "My TimeOtp-" do not.
bool is_otp_attribute(std::string_view key) { return key.size() > 7 && key.starts_with("TimeOtp-"); }

// A protected value is left out, and the empty optional with the protect flag set tells the
// receiver that there is one to ask for.
FieldDetail field_detail(std::string key, const kdbx::SecureString& value, bool protect) {
    FieldDetail out{std::move(key), std::nullopt, protect};
    if (!protect) out.value = value;
    return out;
}

// Children are totalled before their parent. A node with 2 entries of its own and children
// totalling 7 and 1 gets 10. A recycle bin counts like any other group.
std::uint64_t fill_total_counts(GroupNode& node) {
    std::uint64_t total = node.entry_count;
    for (auto& child : node.children) total += fill_total_counts(child);
    node.total_count = total;
    return total;
}

// Username, password and notes pass through unchanged, since spaces in them may matter. Tags "
// work ", " " and "home" become "work" and "home"; duplicates stay.
EntryInputDto clean_entry_input(EntryInputDto input) {
    input.title = std::string(core::trim_unicode(input.title));
    input.url = std::string(core::trim_unicode(input.url));
    std::vector<std::string> tags;
    for (const auto& tag : input.tags) {
        auto trimmed = core::trim_unicode(tag);
        if (!trimmed.empty()) tags.emplace_back(trimmed);
    }
    input.tags = std::move(tags);
    // An otp text of nothing but whitespace means no otp; any other is kept untrimmed.
    if (input.otp && core::trim_unicode(input.otp->view()).empty()) input.otp.reset();
    std::vector<FieldInputDto> fields;
    for (auto& field : input.custom_fields) {
        auto key = core::trim_unicode(field.key);
        if (key.empty()) continue;
        fields.push_back(FieldInputDto{std::string(key), std::move(field.value), field.protect});
    }
    input.custom_fields = std::move(fields);
    return input;
}

EntrySummary summary_record(core::EntrySummary&& s) {
    EntrySummary out;
    out.id = s.id;
    out.group_id = s.group_id;
    out.group_path = std::move(s.group_path);
    out.title = std::move(s.title);
    out.username = std::move(s.username);
    out.url = std::move(s.url);
    out.tags = std::move(s.tags);
    out.has_totp = s.has_otp;
    out.attachment_count = s.attachment_count;
    out.modified = s.modified;
    out.in_recycle_bin = s.in_recycle_bin;
    return out;
}

// The password itself is not copied into the record, so the caller rates it first and passes the
// result in.
EntryDetail detail_record(core::EntryDetail&& d, double bits, std::string_view strength) {
    EntryDetail out;
    out.summary = summary_record(std::move(d.summary));
    out.has_password = !d.password.empty();
    out.password_bits = round_bits(bits);
    out.password_strength = std::string(strength);
    out.notes = std::move(d.notes);
    for (auto& f : d.custom_fields) {
        if (is_otp_attribute(f.key)) continue;
        out.custom_fields.push_back(field_detail(std::move(f.key), f.value, f.protect));
    }
    for (auto& a : d.attachments) out.attachments.push_back(AttachmentInfo{std::move(a.name), a.size});
    out.history_count = d.history_count;
    out.created = d.created;
    out.expires = d.expires;
    return out;
}

namespace {

// The 0 is a placeholder for total_count, which fill_total_counts sets once the whole tree stands.
GroupNode group_record_without_totals(core::GroupNode&& node) {
    GroupNode out{node.id, std::move(node.name), node.entry_count, 0, node.is_recycle_bin, {}};
    out.children.reserve(node.children.size());
    for (auto& child : node.children) out.children.push_back(group_record_without_totals(std::move(child)));
    return out;
}

}  // namespace

GroupNode group_record(core::GroupNode&& node) {
    GroupNode out = group_record_without_totals(std::move(node));
    fill_total_counts(out);
    return out;
}

core::EntryInput entry_input_record(EntryInputDto&& dto) {
    EntryInputDto clean = clean_entry_input(std::move(dto));
    core::EntryInput in;
    in.title = std::move(clean.title);
    in.username = std::move(clean.username);
    in.password = std::move(clean.password);
    in.url = std::move(clean.url);
    in.notes = std::move(clean.notes);
    in.tags = std::move(clean.tags);
    in.otp = std::move(clean.otp);
    for (auto& f : clean.custom_fields) {
        in.custom_fields.push_back(core::CustomField{std::move(f.key), std::move(f.value), f.protect});
    }
    return in;
}

HistoryItem history_record(const core::HistoryVersion& version) {
    return HistoryItem{version.modified, version.view.title, version.view.username, version.view.url};
}

// Rows and their issues keep their order; issues and strength go out as names instead of enum
// values.
std::vector<HealthItem> health_rows(std::vector<core::HealthItem>&& rows) {
    std::vector<HealthItem> out;
    out.reserve(rows.size());
    for (auto& row : rows) {
        HealthItem item;
        item.entry = summary_record(std::move(row.entry));
        for (auto issue : row.issues) item.issues.emplace_back(core::health_issue_name(issue));
        item.strength = std::string(core::strength_class_name(row.strength));
        item.bits = round_bits(row.bits);
        item.reused_with = row.reused_with;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace app
