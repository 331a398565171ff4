/*
 * Shapes entry data on its way between the core and the entry commands: entry_save cleans its
 * input here, entry_get gets its detail record and entry_history its items. The records reuse the
 * core's types where they can, so summaries and attachments are moved across whole.
 */
#include "app/entry_records.h"

#include "core/unicode.h"

#include <cmath>

namespace app {
double round_bits(double bits) { return std::round(bits); }

bool is_otp_attribute(std::string_view key) { return key.size() > 7 && key.starts_with("TimeOtp-"); }

// The value is copied only when unprotected; a protected field goes out with its key and flag
// alone.
FieldDetail field_detail(std::string key, const kdbx::SecureString& value, bool protect) {
    FieldDetail out{std::move(key), std::nullopt, protect};
    if (!protect) out.value = value;
    return out;
}

// A custom field keyed " pin " is kept as "pin", and one whose key is blank is dropped together
// with its value.
core::EntryInput clean_entry_input(core::EntryInput input) {
    input.title = std::string(core::trim_unicode(input.title));
    input.url = std::string(core::trim_unicode(input.url));
    std::vector<std::string> tags;
    for (const auto& tag : input.tags) {
        auto trimmed = core::trim_unicode(tag);
        if (!trimmed.empty()) tags.emplace_back(trimmed);
    }
    input.tags = std::move(tags);
    if (input.otp && core::trim_unicode(input.otp->view()).empty()) input.otp.reset();
    std::vector<core::CustomField> fields;
    for (auto& field : input.custom_fields) {
        auto key = core::trim_unicode(field.key);
        if (key.empty()) continue;
        fields.push_back(core::CustomField{std::string(key), std::move(field.value), field.protect});
    }
    input.custom_fields = std::move(fields);
    return input;
}

EntryDetail detail_record(core::EntryDetail&& d, double bits, std::string_view strength) {
    EntryDetail out;
    out.summary = std::move(d.summary);
    out.has_password = !d.password.empty();
    out.password_bits = round_bits(bits);
    out.password_strength = std::string(strength);
    out.notes = std::move(d.notes);
    for (auto& f : d.custom_fields) {
        // The key is tested before the line below moves it away.
        if (is_otp_attribute(f.key)) continue;
        out.custom_fields.push_back(field_detail(std::move(f.key), f.value, f.protect));
    }
    out.attachments = std::move(d.attachments);
    out.history_count = d.history_count;
    out.created = d.created;
    out.expires = d.expires;
    return out;
}

// The version is const, so its texts are copied and the caller's list stays whole.
HistoryItem history_record(const core::HistoryVersion& version) {
    return HistoryItem{version.modified, version.view.title, version.view.username, version.view.url};
}

}  // namespace app
