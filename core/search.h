// The orders of entry and group lists, and the ranked search over the whole vault.
#pragma once

#include "core/entries.h"

#include <string>
#include <vector>

namespace core {

// Entry order: normalised title, then the user name as stored, byte for byte; stable.
void sort_entry_views(std::vector<EntrySummary>& entries);

// The group-order key: (normalised name, name as stored).
struct NameKey {
    std::string normalized;
    std::string stored;
    friend auto operator<=>(const NameKey&, const NameKey&) = default;
};
NameKey name_key(std::string_view name);

// The entries matching every word of the query, best first. A query without words lists every
// entry outside the recycle bin in entry order.
std::vector<EntrySummary> all_entries_listing(const Vault& vault, std::string_view query);
// The same entries as listed entries, valid while the vault is unchanged.
EntryListing search_listing(const Vault& vault, std::string_view query);

}  // namespace core
