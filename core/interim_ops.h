// The entry and group basics that the password, import and one-time-code modules build on:
// entry summaries, the entry order, the edit form of an entry, creating and updating entries
// and adding groups. Kept small and local until the shared entry operations take their place.
#pragma once

#include "core/errors.h"
#include "core/vault_file.h"
#include "kdbx/model.h"

#include <optional>
#include <string>
#include <vector>

namespace core::interim {

struct EntrySummary {
    kdbx::Uuid id;
    kdbx::Uuid group;
    std::vector<std::string> group_path;
    std::string title;
    std::string username;
    std::string url;
    std::vector<std::string> tags;
    bool has_otp = false;
    std::size_t attachments = 0;
    kdbx::Time modified{};
    bool in_recycle_bin = false;
};

struct CustomField {
    std::string key;
    kdbx::SecureString value;
    bool protect = false;
};

// The edit form of an entry. Its texts come from imports and edits and are wiped when dropped.
struct EntryInput {
    EntryInput() = default;
    EntryInput(const EntryInput&) = default;
    EntryInput(EntryInput&&) = default;
    EntryInput& operator=(const EntryInput&) = default;
    EntryInput& operator=(EntryInput&&) = default;
    ~EntryInput();

    std::string title;
    std::string username;
    kdbx::SecureString password;
    std::string url;
    std::string notes;
    std::vector<std::string> tags;
    std::optional<kdbx::SecureString> otp;
    std::vector<CustomField> custom_fields;
};

std::vector<std::string> entry_tags(const kdbx::Entry& entry);
EntrySummary entry_summary(const kdbx::Database& db, const kdbx::Entry& entry);
// Stable sort by (normalised title, user name as stored).
void sort_entry_views(std::vector<EntrySummary>& entries);
// Every entry outside the recycle bin, in entry order.
std::vector<EntrySummary> entry_list_all(const kdbx::Database& db);

// The same listing with each summary's entry, built in one walk of the tree.
struct ListedEntry {
    EntrySummary summary;
    const kdbx::Entry* entry = nullptr;
};
std::vector<ListedEntry> entries_outside_bin(const kdbx::Database& db);

CoreResult<kdbx::Uuid> group_add_raw(kdbx::Database& db, const kdbx::Uuid& parent, std::string_view name);
CoreResult<kdbx::Uuid> entry_add(kdbx::Database& db, const kdbx::Uuid& group, const EntryInput& input);
CoreResult<EntryInput> entry_view(const kdbx::Database& db, const kdbx::Uuid& id);
// Keeps the former state in the history when something changed; returns whether it did.
CoreResult<bool> entry_update(kdbx::Database& db, const kdbx::Uuid& id, const EntryInput& input);

}  // namespace core::interim
