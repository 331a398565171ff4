// Single-entry operations on the open vault: the records read from an entry (summary, detail,
// editable view), creating an entry from an edited form, and updating one with its former
// state kept in the history.
#pragma once

#include "core/errors.h"
#include "core/vault_file.h"
#include "kdbx/model.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core {

inline constexpr std::string_view kStandardKeys[] = {"Title", "UserName", "Password", "URL", "Notes", "otp"};
bool is_standard_key(std::string_view key);

struct CustomField {
    std::string key;
    kdbx::SecureString value;
    bool protect = false;
};

// The editable content of an entry, going in (saving) or out (the entry view).
struct EntryInput {
    std::string title;
    std::string username;
    kdbx::SecureString password;
    std::string url;
    std::string notes;
    std::vector<std::string> tags;
    std::optional<kdbx::SecureString> otp;  // absent: the entry has no "otp" field
    std::vector<CustomField> custom_fields;
};

struct EntrySummary {
    kdbx::Uuid id;
    kdbx::Uuid group_id;
    std::vector<std::string> group_path;  // below the root down to the entry's group
    std::string title;
    std::string username;
    std::string url;
    std::vector<std::string> tags;
    bool has_otp = false;
    std::size_t attachment_count = 0;
    std::optional<kdbx::Time> modified;  // absent when the vault holds no such time
    bool in_recycle_bin = false;
};

struct AttachmentInfo {
    std::string name;
    std::size_t size = 0;
};

struct EntryDetail {
    EntrySummary summary;
    kdbx::SecureString password;
    std::string notes;
    std::optional<kdbx::SecureString> otp;
    std::vector<CustomField> custom_fields;  // ordered by key
    std::vector<AttachmentInfo> attachments;  // ordered by name
    std::size_t history_count = 0;
    kdbx::Time created{};
    std::optional<kdbx::Time> expires;  // only when the Expires flag is set
};

// The entry's tags as a list: the stored text split at ';' and ',', pieces trimmed, empty
// pieces dropped. Written back joined with ';'.
std::vector<std::string> split_tags(std::string_view stored);
// Calls `visit` with each tag of the stored text, as `split_tags` cuts them.
template <class F>
void for_each_tag(std::string_view stored, F&& visit) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= stored.size(); ++i) {
        if (i < stored.size() && stored[i] != ';' && stored[i] != ',') continue;
        std::string_view piece = stored.substr(start, i - start);
        while (!piece.empty() && space(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && space(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) visit(piece);
        start = i + 1;
    }
}
std::string join_tags(const std::vector<std::string>& tags);

// Every string field that is not a standard one, in stored order.
std::vector<CustomField> entry_custom_fields(const kdbx::Entry& entry);
// The custom fields sorted stably by key, byte for byte.
void sort_custom_fields(std::vector<CustomField>& fields);

bool has_otp_field(const kdbx::Entry& entry);

// Whether the group (itself included) is the recycle bin or lies below it.
bool group_in_recycle_bin(const kdbx::Database& db, const kdbx::Uuid& group);

// The names of the groups from below the root down to `group`.
std::vector<std::string> group_path_of(const kdbx::Database& db, const kdbx::Uuid& group);

// Builds a summary from an entry whose group path and recycle-bin flag are already known.
EntrySummary summary_of(const kdbx::Entry& entry, const kdbx::Group& parent,
                        std::vector<std::string> group_path, bool in_recycle_bin);

// Visits every current entry with its group path and recycle-bin flag, computed once per group.
void for_each_entry_in_context(
    const kdbx::Database& db,
    const std::function<void(const kdbx::Entry&, const kdbx::Group&, const std::vector<std::string>& path,
                             bool in_recycle_bin)>& visit);

// The view of a stored entry or history version.
EntryInput entry_view_of(const kdbx::Entry& entry);

// Inserts a copy of the entry's present state, without history, as its newest version.
void entry_snapshot(kdbx::Entry& entry);

EntrySummary entry_summary(const Vault& vault, const kdbx::Uuid& entry);
CoreResult<EntryDetail> entry_detail(const Vault& vault, const kdbx::Uuid& entry);
CoreResult<EntryInput> entry_view(const Vault& vault, const kdbx::Uuid& entry);
CoreResult<kdbx::Uuid> entry_add(Vault& vault, const kdbx::Uuid& group, const EntryInput& input);
// True when the input differed from the entry and was written.
CoreResult<bool> entry_update(Vault& vault, const kdbx::Uuid& entry, const EntryInput& input);
// Summaries of every entry outside the recycle bin, in entry order.
std::vector<EntrySummary> entry_list_all(const Vault& vault);

// An entry of the whole vault's list, with the fields a summary shows (the first field of each
// name counts, as `Entry::field` finds it) as views into the vault.
struct ListedEntry {
    const kdbx::Entry* entry;
    const kdbx::Group* group;
    const std::vector<std::string>* group_path;  // held once per group by the listing
    std::string_view title;
    std::string_view username;
    std::string_view url;
    bool otp = false;
};
// Every entry outside the recycle bin in entry order, as `entry_list_all` lists them; valid
// while the vault is unchanged.
struct EntryListing {
    std::deque<std::vector<std::string>> group_paths;
    std::vector<ListedEntry> entries;
};
EntryListing entry_listing(const Vault& vault);
// The fields a summary shows of an entry, found in one pass; its group is for the caller to set.
ListedEntry shown_fields(const kdbx::Entry& entry);
// The summaries of a listing's entries, in its order; none lies in the recycle bin.
std::vector<EntrySummary> summaries_of(const EntryListing& listing);

CoreError entry_not_found();
CoreError group_not_found();

}  // namespace core
