// The reply records the commands answer with, and their JSON forms: keys in fixed order, every
// key present (null where a value is missing), times as "%Y-%m-%dT%H:%M:%SZ", ids lower case.
#pragma once

#include "app/json/argument_reader.h"
#include "app/json/reply_writer.h"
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

struct VaultStatus {
    bool unlocked = false;
    std::optional<std::string> path;
    std::optional<VaultInfo> info;
    bool unsaved = false;
};

struct FieldDetail {
    std::string key;
    std::optional<kdbx::SecureString> value;  // absent for a protected field
    bool protect = false;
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

// The edit form has the keys of the edited entry that the interface sends back.
using EntryEdit = core::EntryInput;

struct HistoryItem {
    std::optional<kdbx::Time> modified;
    std::string title;
    std::string username;
    std::string url;
};

struct TotpCode {
    std::string code;
    std::uint64_t remaining = 0;
    std::uint64_t period = 0;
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

struct OtpCandidate {
    std::uint64_t key = 0;
    std::string issuer;
    std::string name;
    bool supported = false;
    std::optional<kdbx::Uuid> suggested;
    bool already = false;
    std::vector<core::EntrySummary> candidates;
};

struct OtpScanReport {
    std::uint64_t added = 0;
    std::optional<std::array<std::uint32_t, 2>> batch;
    std::vector<OtpCandidate> items;
};

struct OtpApplyReport {
    std::uint64_t linked = 0;
    std::uint64_t created = 0;
    std::uint64_t skipped = 0;
};

struct GeneratedPassword {
    kdbx::SecureString value;
    double bits = 0.0;
    std::string strength;
};

struct QuickUnlockInfo {
    bool supported = false;
    std::optional<std::string> path;
};

struct BridgeBrowser {
    std::string browser;
    bool linked = false;
};

struct ClientInfo {
    std::string id;
    std::string name;
    std::string created;
    std::optional<std::string> last_used;
};

struct PendingPairingInfo {
    std::string client_id;
    std::string name;
    std::string code;
};

struct BridgeInfo {
    std::vector<BridgeBrowser> browsers;
    std::vector<ClientInfo> clients;
    std::string chrome_extension_id;
    bool supported = false;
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

// Each record's JSON form. The entry list, the group tree and the health report are written
// from the core's records: the reply only renames their members, and derives the group totals,
// the issue and class names and the rounded bits.
void write_json(JsonOut& out, const VaultInfo& r);
void write_json(JsonOut& out, const VaultStatus& r);
void write_json(JsonOut& out, const core::GroupNode& r);
void write_json(JsonOut& out, const core::EntrySummary& r);
void write_json(JsonOut& out, const EntryDetail& r);
void write_json(JsonOut& out, const EntryEdit& r);
void write_json(JsonOut& out, const HistoryItem& r);
void write_json(JsonOut& out, const TotpCode& r);
void write_json(JsonOut& out, const MergeReport& r);
void write_json(JsonOut& out, const OtpCandidate& r);
void write_json(JsonOut& out, const OtpScanReport& r);
void write_json(JsonOut& out, const OtpApplyReport& r);
void write_json(JsonOut& out, const GeneratedPassword& r);
void write_json(JsonOut& out, const core::HealthReport& r);
void write_json(JsonOut& out, const QuickUnlockInfo& r);
void write_json(JsonOut& out, const BridgeBrowser& r);
void write_json(JsonOut& out, const ClientInfo& r);
void write_json(JsonOut& out, const PendingPairingInfo& r);
void write_json(JsonOut& out, const BridgeInfo& r);
// The entry list, with room made for it first.
void write_json(JsonOut& out, const std::vector<core::EntrySummary>& list);
void write_json(JsonOut& out, std::string_view text);
void write_json(JsonOut& out, const std::optional<kdbx::Time>& time);  // null when absent

template <class T>
void write_json(JsonOut& out, const std::vector<T>& items) {
    out.begin_array();
    for (const auto& item : items) write_json(out, item);
    out.end_array();
}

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
