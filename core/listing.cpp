#include "core/listing.h"

#include "core/search.h"

#include <map>

namespace core {

std::vector<ListedEntry> entries_outside_bin(const Vault& vault) {
    std::vector<EntrySummary> summaries;
    // An identifier names the first entry that has it, as a look-up by identifier would find.
    std::map<kdbx::Uuid, const kdbx::Entry*> by_id;
    for_each_entry_in_context(vault.db, [&](const kdbx::Entry& entry, const kdbx::Group& group,
                                            const std::vector<std::string>& path, bool in_bin) {
        by_id.emplace(entry.uuid, &entry);
        if (!in_bin) summaries.push_back(summary_of(entry, group, path, false));
    });
    sort_entry_views(summaries);
    std::vector<ListedEntry> listed;
    listed.reserve(summaries.size());
    for (auto& summary : summaries) {
        const kdbx::Entry* entry = by_id.at(summary.id);
        listed.push_back(ListedEntry{std::move(summary), entry});
    }
    return listed;
}

}  // namespace core
