// The reply records the commands answer with, and their JSON forms: keys in fixed order, every
// key present (null where a value is missing), times as "%Y-%m-%dT%H:%M:%SZ", ids lower case.
#pragma once

#include "app/args.h"
#include "app/json_text.h"
#include "kdbx/model.h"
#include "kdbx/secure_string.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Plain data: nothing here derives kdf_weak from kdf or format_changes_on_save from the two
// formats, so the code that fills the record must set each to match.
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

// The defaults describe a locked session: no path, no info, nothing unsaved.
struct VaultStatus {
    bool unlocked = false;
    std::optional<std::string> path;
    std::optional<VaultInfo> info;
    bool unsaved = false;
};

// Holds its children by value, so copying a node copies the whole tree below it.
struct GroupNode {
    kdbx::Uuid id;
    std::string name;
    std::uint64_t entry_count = 0;
    std::uint64_t total_count = 0;
    bool is_recycle_bin = false;
    std::vector<GroupNode> children;
};

// Also part of EntryDetail, OtpCandidate and HealthItem, so a key added to its JSON form shows up
// in their replies as well.
struct EntrySummary {
    kdbx::Uuid id;
    kdbx::Uuid group_id;
    std::vector<std::string> group_path;
    std::string title;
    std::string username;
    std::string url;
    std::vector<std::string> tags;
    bool has_totp = false;
    std::uint64_t attachment_count = 0;
    std::optional<kdbx::Time> modified;
    bool in_recycle_bin = false;
};

struct FieldDetail {
    std::string key;
    std::optional<kdbx::SecureString> value;  // absent for a protected field
    bool protect = false;
};

struct AttachmentInfo {
    std::string name;
    std::uint64_t size = 0;
};

// Has no member for the password itself, only what is said about it.
struct EntryDetail {
    EntrySummary summary;
    bool has_password = false;
    double password_bits = 0.0;
    std::string password_strength;
    std::string notes;
    std::vector<FieldDetail> custom_fields;
    std::vector<AttachmentInfo> attachments;
    std::uint64_t history_count = 0;
    std::optional<kdbx::Time> created;
    std::optional<kdbx::Time> expires;
};

// The edit form has the keys of the edited entry that the interface sends back.
using EntryEdit = EntryInputDto;

// Describes an earlier state of an entry without any of its secrets.
struct HistoryItem {
    std::optional<kdbx::Time> modified;
    std::string title;
    std::string username;
    std::string url;
};

struct TotpCode {
    // Text and not a number, so that leading zeros survive: 012345 must not become 12345.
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
    // The position in the session's pending list. It comes back as the key of a choice in
    // otp_apply and means nothing once the list has been cleared.
    std::uint64_t key = 0;
    std::string issuer;
    std::string name;
    bool supported = false;
    // When set by candidate_list, the id of the first entry in candidates.
    std::optional<kdbx::Uuid> suggested;
    bool already = false;
    std::vector<EntrySummary> candidates;
};

struct OtpScanReport {
    // Counts only accounts that were not yet pending: scanning the same code twice gives 0 the
    // second time, while items still lists its accounts.
    std::uint64_t added = 0;
    // The number of the scanned code, counted from 1, then how many codes the batch has.
    std::optional<std::array<std::uint32_t, 2>> batch;
    std::vector<OtpCandidate> items;
};

// A choice with a key out of range is counted nowhere, so the sum can be less than the number of
// choices: three choices, one of them out of range, add up to 2.
struct OtpApplyReport {
    std::uint64_t linked = 0;
    std::uint64_t created = 0;
    std::uint64_t skipped = 0;
};

// The password stays in a SecureString until to_json copies it into the reply.
struct GeneratedPassword {
    kdbx::SecureString value;
    double bits = 0.0;
    std::string strength;
};

struct HealthItem {
    EntrySummary entry;
    // A list, since one entry can have several issues at once.
    std::vector<std::string> issues;
    std::string strength;
    double bits = 0.0;
    std::uint64_t reused_with = 0;
};

struct HealthReport {
    std::uint64_t total = 0;
    std::uint64_t weak = 0;
    std::uint64_t reused = 0;
    std::uint64_t old = 0;
    std::uint64_t expired = 0;
    std::uint64_t empty = 0;
    // The JSON library writes this type as a number, though a C++ stream would print it as a
    // character.
    std::uint8_t score = 0;
    std::vector<HealthItem> items;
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
    // Already text, as is last_used, and unlike the kdbx::Time members of other records. It is
    // sent unchanged, so the code that fills it must give it the form that time_text produces.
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

// "%Y-%m-%dT%H:%M:%SZ" of a UTC time, or null.
OJson time_json(const std::optional<kdbx::Time>& time);
// The time must be in UTC, as the Z is added without any conversion.
std::string time_text(kdbx::Time time);

// A new record type needs its overload in this namespace, where list_json finds it by the type of
// the element.
OJson to_json(const VaultInfo& r);
OJson to_json(const VaultStatus& r);
OJson to_json(const GroupNode& r);
OJson to_json(const EntrySummary& r);
OJson to_json(const EntryDetail& r);
OJson to_json(const EntryEdit& r);
OJson to_json(const HistoryItem& r);
OJson to_json(const TotpCode& r);
OJson to_json(const MergeReport& r);
OJson to_json(const OtpCandidate& r);
OJson to_json(const OtpScanReport& r);
OJson to_json(const OtpApplyReport& r);
OJson to_json(const GeneratedPassword& r);
OJson to_json(const HealthItem& r);
OJson to_json(const HealthReport& r);
OJson to_json(const QuickUnlockInfo& r);
OJson to_json(const BridgeBrowser& r);
OJson to_json(const ClientInfo& r);
OJson to_json(const PendingPairingInfo& r);
OJson to_json(const BridgeInfo& r);

// Works for element types that have a to_json here; plain strings have none. An empty vector gives
// an empty array, never null.
template <class T>
OJson list_json(const std::vector<T>& items) {
    OJson out = OJson::array();
    out.get_ref<OJson::array_t&>().reserve(items.size());
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

// The reply of `strength`: the bits, then the class name.
OJson strength_reply(double bits, std::string_view strength);

// The same value with every object's keys sorted by their bytes (the `vault_import` reply).
OJson sorted_keys(const OJson& value);

}  // namespace app
