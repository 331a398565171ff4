// The reply records the commands answer with, and their JSON forms: keys in fixed order, every
// key present (null where a value is missing), times as "%Y-%m-%dT%H:%M:%SZ", ids lower case.
#pragma once

#include "app/json/argument_reader.h"
#include "app/json/record_writer.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/health.h"
#include "kdbx/model.h"
#include "kdbx/secure_string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct VaultInfo {
    std::optional<std::string> name;
    std::string format;
    std::string saves_as;
    bool format_changes_on_save = false;
    std::string kdf;
    bool kdf_weak = false;
    std::string cipher;
    std::uint64_t groups = 0;
    std::uint64_t entries = 0;
    std::uint64_t entries_in_recycle_bin = 0;
    std::uint64_t entries_with_totp = 0;
    std::uint64_t attachments = 0;
};

template <>
struct JsonRecord<VaultInfo> {
    static constexpr std::tuple members{
        member("name", &VaultInfo::name), member("format", &VaultInfo::format),
        member("savesAs", &VaultInfo::saves_as),
        member("formatChangesOnSave", &VaultInfo::format_changes_on_save), member("kdf", &VaultInfo::kdf),
        member("kdfWeak", &VaultInfo::kdf_weak), member("cipher", &VaultInfo::cipher),
        member("groups", &VaultInfo::groups), member("entries", &VaultInfo::entries),
        member("entriesInRecycleBin", &VaultInfo::entries_in_recycle_bin),
        member("entriesWithTotp", &VaultInfo::entries_with_totp),
        member("attachments", &VaultInfo::attachments)};
};

struct VaultStatus {
    bool unlocked = false;
    std::optional<std::string> path;
    std::optional<VaultInfo> info;
    bool unsaved = false;
};

template <>
struct JsonRecord<VaultStatus> {
    static constexpr std::tuple members{
        member("unlocked", &VaultStatus::unlocked), member("path", &VaultStatus::path),
        member("info", &VaultStatus::info), member("unsaved", &VaultStatus::unsaved)};
};

struct FieldDetail {
    std::string key;
    std::optional<kdbx::SecureString> value;  // absent for a protected field
    bool protect = false;
};

template <>
struct JsonRecord<FieldDetail> {
    static constexpr std::tuple members{
        member("key", &FieldDetail::key), member("value", &FieldDetail::value),
        member("protected", &FieldDetail::protect)};
};

// The entry as shown: what the core's detail holds, less its password, hidden values and
// one-time-code attributes, with the password's estimate.
struct EntryDetail {
    core::EntrySummary summary;
    bool has_password = false;
    double password_bits = 0.0;
    std::string password_strength;
    std::string notes;
    std::vector<FieldDetail> custom_fields;
    std::vector<core::AttachmentInfo> attachments;
    std::uint64_t history_count = 0;
    std::optional<kdbx::Time> created;
    std::optional<kdbx::Time> expires;
};

template <>
struct JsonRecord<EntryDetail> {
    static constexpr std::tuple members{
        member("summary", &EntryDetail::summary), member("hasPassword", &EntryDetail::has_password),
        member("passwordBits", &EntryDetail::password_bits),
        member("passwordStrength", &EntryDetail::password_strength), member("notes", &EntryDetail::notes),
        member("customFields", &EntryDetail::custom_fields), member("attachments", &EntryDetail::attachments),
        member("historyCount", &EntryDetail::history_count), member("created", &EntryDetail::created),
        member("expires", &EntryDetail::expires)};
};

// The edit form has the keys of the edited entry that the interface sends back.
using EntryEdit = core::EntryInput;

struct HistoryItem {
    std::optional<kdbx::Time> modified;
    std::string title;
    std::string username;
    std::string url;
};

template <>
struct JsonRecord<HistoryItem> {
    static constexpr std::tuple members{
        member("modified", &HistoryItem::modified), member("title", &HistoryItem::title),
        member("username", &HistoryItem::username), member("url", &HistoryItem::url)};
};

struct TotpCode {
    std::string code;
    std::uint64_t remaining = 0;
    std::uint64_t period = 0;
};

template <>
struct JsonRecord<TotpCode> {
    static constexpr std::tuple members{
        member("code", &TotpCode::code), member("remaining", &TotpCode::remaining),
        member("period", &TotpCode::period)};
};

struct MergeReport {
    bool merged = false;
    std::uint64_t created = 0;
    std::uint64_t updated = 0;
    std::uint64_t moved = 0;
    std::uint64_t deleted = 0;
    std::uint64_t groups = 0;
    std::uint64_t entries = 0;
    std::uint64_t attachments = 0;
    std::optional<std::string> format;
};

template <>
struct JsonRecord<MergeReport> {
    static constexpr std::tuple members{
        member("merged", &MergeReport::merged), member("created", &MergeReport::created),
        member("updated", &MergeReport::updated), member("moved", &MergeReport::moved),
        member("deleted", &MergeReport::deleted), member("groups", &MergeReport::groups),
        member("entries", &MergeReport::entries), member("attachments", &MergeReport::attachments),
        member("format", &MergeReport::format)};
};

struct OtpCandidate {
    std::uint64_t key = 0;
    std::string issuer;
    std::string name;
    bool supported = false;
    std::optional<kdbx::Uuid> suggested;
    bool already = false;
    std::vector<core::EntrySummary> candidates;
};

template <>
struct JsonRecord<OtpCandidate> {
    static constexpr std::tuple members{
        member("key", &OtpCandidate::key), member("issuer", &OtpCandidate::issuer),
        member("name", &OtpCandidate::name), member("supported", &OtpCandidate::supported),
        member("suggested", &OtpCandidate::suggested), member("already", &OtpCandidate::already),
        member("candidates", &OtpCandidate::candidates)};
};

struct OtpScanReport {
    std::uint64_t added = 0;
    std::optional<std::array<std::uint32_t, 2>> batch;
    std::vector<OtpCandidate> items;
};

template <>
struct JsonRecord<OtpScanReport> {
    static constexpr std::tuple members{
        member("added", &OtpScanReport::added), member("batch", &OtpScanReport::batch),
        member("items", &OtpScanReport::items)};
};

struct OtpApplyReport {
    std::uint64_t linked = 0;
    std::uint64_t created = 0;
    std::uint64_t skipped = 0;
};

template <>
struct JsonRecord<OtpApplyReport> {
    static constexpr std::tuple members{
        member("linked", &OtpApplyReport::linked), member("created", &OtpApplyReport::created),
        member("skipped", &OtpApplyReport::skipped)};
};

struct GeneratedPassword {
    kdbx::SecureString value;
    double bits = 0.0;
    std::string strength;
};

template <>
struct JsonRecord<GeneratedPassword> {
    static constexpr std::tuple members{
        member("value", &GeneratedPassword::value), member("bits", &GeneratedPassword::bits),
        member("strength", &GeneratedPassword::strength)};
};

struct QuickUnlockInfo {
    bool supported = false;
    std::optional<std::string> path;
};

template <>
struct JsonRecord<QuickUnlockInfo> {
    static constexpr std::tuple members{
        member("supported", &QuickUnlockInfo::supported), member("path", &QuickUnlockInfo::path)};
};

struct BridgeBrowser {
    std::string browser;
    bool linked = false;
};

template <>
struct JsonRecord<BridgeBrowser> {
    static constexpr std::tuple members{
        member("browser", &BridgeBrowser::browser), member("linked", &BridgeBrowser::linked)};
};

struct ClientInfo {
    std::string id;
    std::string name;
    std::string created;
    std::optional<std::string> last_used;
};

template <>
struct JsonRecord<ClientInfo> {
    static constexpr std::tuple members{
        member("id", &ClientInfo::id), member("name", &ClientInfo::name),
        member("created", &ClientInfo::created), member("lastUsed", &ClientInfo::last_used)};
};

struct PendingPairingInfo {
    std::string client_id;
    std::string name;
    std::string code;
};

template <>
struct JsonRecord<PendingPairingInfo> {
    static constexpr std::tuple members{
        member("clientId", &PendingPairingInfo::client_id), member("name", &PendingPairingInfo::name),
        member("code", &PendingPairingInfo::code)};
};

struct BridgeInfo {
    std::vector<BridgeBrowser> browsers;
    std::vector<ClientInfo> clients;
    std::string chrome_extension_id;
    bool supported = false;
};

template <>
struct JsonRecord<BridgeInfo> {
    static constexpr std::tuple members{
        member("browsers", &BridgeInfo::browsers), member("clients", &BridgeInfo::clients),
        member("chromeExtensionId", &BridgeInfo::chrome_extension_id),
        member("supported", &BridgeInfo::supported)};
};

// An entry summary's members as its reply text is written from them: a core summary's, or a
// stored entry's, whose tags are then the stored text, cut as a summary's are.
struct SummaryView {
    const kdbx::Uuid& id;
    const kdbx::Uuid& group_id;
    const std::vector<std::string>& group_path;
    std::string_view title;
    std::string_view username;
    std::string_view url;
    const std::vector<std::string>* tags;  // null: `stored_tags` holds them
    std::string_view stored_tags;
    bool has_otp;
    std::size_t attachment_count;
    const std::optional<kdbx::Time>& modified;
    bool in_recycle_bin;
};

SummaryView summary_view(const core::EntrySummary& r);
void write_summary(JsonOut& out, const SummaryView& r);
// At least the bytes of the summary's text and its comma when none of its strings needs an
// escape, so that a list's buffer is made once.
std::size_t summary_text_bytes(const SummaryView& r);

// "%Y-%m-%dT%H:%M:%SZ" of a UTC time.
std::string time_text(kdbx::Time time);

// Rounded to the nearest whole number, halves away from zero.
double round_bits(double bits);

// The kinds of value that the reply records hold beside the generic ones: ids in lower case,
// times as "%Y-%m-%dT%H:%M:%SZ", secrets as their text.
void write_json(JsonOut& out, const kdbx::Uuid& id);
void write_json(JsonOut& out, kdbx::Time time);
void write_json(JsonOut& out, const kdbx::SecureString& secret);

// The records that the core hands over as they stand: the reply only renames their members, and
// derives the issue and class names and the rounded bits.
template <>
struct JsonRecord<core::AttachmentInfo> {
    static constexpr std::tuple members{member("name", &core::AttachmentInfo::name),
                                        member("size", &core::AttachmentInfo::size)};
};

template <>
struct JsonRecord<core::CustomField> {
    static constexpr std::tuple members{member("key", &core::CustomField::key),
                                        member("value", &core::CustomField::value),
                                        member("protected", &core::CustomField::protect)};
};

// The edit form: the keys that the interface sends back.
template <>
struct JsonRecord<EntryEdit> {
    static constexpr std::tuple members{
        member("title", &EntryEdit::title),       member("username", &EntryEdit::username),
        member("password", &EntryEdit::password), member("url", &EntryEdit::url),
        member("notes", &EntryEdit::notes),       member("tags", &EntryEdit::tags),
        member("otp", &EntryEdit::otp),           member("customFields", &EntryEdit::custom_fields)};
};

template <>
struct JsonRecord<core::HealthItem> {
    static constexpr std::tuple members{
        member("entry", &core::HealthItem::entry),
        member("issues",
               [](const core::HealthItem& r) {
                   std::vector<std::string_view> names;
                   names.reserve(r.issues.size());
                   for (const auto issue : r.issues) names.push_back(core::health_issue_name(issue));
                   return names;
               }),
        member("strength", [](const core::HealthItem& r) { return core::strength_class_name(r.strength); }),
        member("bits", [](const core::HealthItem& r) { return round_bits(r.bits); }),
        member("reusedWith", &core::HealthItem::reused_with)};
};

template <>
struct JsonRecord<core::HealthReport> {
    static constexpr std::tuple members{
        member("total", &core::HealthReport::total),     member("weak", &core::HealthReport::weak),
        member("reused", &core::HealthReport::reused),   member("old", &core::HealthReport::old),
        member("expired", &core::HealthReport::expired), member("empty", &core::HealthReport::empty),
        member("score", &core::HealthReport::score),     member("items", &core::HealthReport::items)};
};

// Written by hand: the group tree with each node's total of entries below it, and the entry
// summary, the reply that lists are made of, with its size known in advance.
void write_json(JsonOut& out, const core::GroupNode& r);
void write_json(JsonOut& out, const core::EntrySummary& r);
// The entry list, with room made for it first.
void write_json(JsonOut& out, const std::vector<core::EntrySummary>& list);

// A record's text, or the writer's failure.
template <class T>
ReadResult<std::string> json_text_of(const T& record) {
    JsonOut out;
    write_json(out, record);
    return out.take();
}

// The reply of `strength`: the bits, then the class name.
OJson strength_reply(double bits, std::string_view strength);

// The text of a reply with every object's keys sorted by their bytes (the `vault_import`
// reply), or null when the text does not read back as JSON.
std::string sorted_keys(std::string_view text);

}  // namespace app
