#include "app/conversions.h"

#include <cmath>

namespace app {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Decodes the UTF-8 character starting at `i`; invalid bytes decode as themselves (never space).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) { len = 1; return 0xfffd; }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont >> 6) != 0x2) { len = 1; return 0xfffd; }
        c = (c << 6) | (cont & 0x3f);
    }
    len = n;
    return c;
}

// Byte length of the last UTF-8 character of `s` (1 when it is malformed).
std::size_t last_char_len(std::string_view s) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) >> 6) == 0x2) --start;
    std::size_t len = 0;
    decode_at(s, start, len);
    return start + len == s.size() ? len : 1;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(text, 0, len))) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        const std::size_t len = last_char_len(text);
        std::size_t decoded = 0;
        if (!is_white_space(decode_at(text, text.size() - len, decoded))) break;
        text.remove_suffix(len);
    }
    return text;
}

double round_bits(double bits) { return std::round(bits); }

bool is_otp_attribute(std::string_view key) { return key.size() > 7 && key.starts_with("TimeOtp-"); }

FieldDetail field_detail(std::string key, const kdbx::SecureString& value, bool protect) {
    FieldDetail out{std::move(key), std::nullopt, protect};
    if (!protect) out.value = value;
    return out;
}

std::uint64_t fill_total_counts(GroupNode& node) {
    std::uint64_t total = node.entry_count;
    for (auto& child : node.children) total += fill_total_counts(child);
    node.total_count = total;
    return total;
}

EntryInputDto clean_entry_input(EntryInputDto input) {
    input.title = std::string(trim_space(input.title));
    input.url = std::string(trim_space(input.url));
    std::vector<std::string> tags;
    for (const auto& tag : input.tags) {
        auto trimmed = trim_space(tag);
        if (!trimmed.empty()) tags.emplace_back(trimmed);
    }
    input.tags = std::move(tags);
    if (input.otp && trim_space(input.otp->view()).empty()) input.otp.reset();
    std::vector<FieldInputDto> fields;
    for (auto& field : input.custom_fields) {
        auto key = trim_space(field.key);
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
