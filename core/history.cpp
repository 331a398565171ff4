/*
 * Trims the stored versions of entries to the vault's limits, and lists or restores them. Versions
 * are stored oldest first but listed newest first, so index 0 is the last one stored. A restore
 * takes its version from that listing and hands it to the ordinary entry update.
 */
#include "core/history.h"

#include "core/attachments.h"
#include "kdbx/tree.h"

namespace core {

std::size_t version_size(const kdbx::Entry& version) {
    std::size_t size = 0;
    for (const auto& f : version.strings) size += f.key.size() + f.value.size();
    return size;
}

std::size_t history_maintain(Vault& vault) {
    // Limits missing from the vault fall back to 10 versions and 6 MiB. A negative limit switches
    // that check off, while zero items drops the whole history.
    const std::int64_t max_items = vault.db.meta.history_max_items.value_or(10);
    const std::int64_t max_size = vault.db.meta.history_max_size.value_or(6 * 1024 * 1024);
    std::size_t removed = 0;
    kdbx::for_each_entry_mut(vault.db.root, [&](kdbx::Entry& entry, kdbx::Group&) {
        auto& history = entry.history;  // stored oldest first
        const std::size_t n = history.size();
        if (n == 0) return;
        std::size_t keep = n;
        if (max_items >= 0) keep = std::min(n, static_cast<std::size_t>(max_items));
        if (max_size >= 0) {
            // Only the versions within the item limit are weighed, so the size limit can only
            // lower the count.
            std::uint64_t total = 0;
            // Weighs from the newest version backwards. With sizes 4, 5 and 3 (newest first) and a
            // limit of 10, the totals run 4, 9, 12, so two versions stay.
            for (std::size_t i = 0; i < keep; ++i) {
                total += version_size(history[n - 1 - i]);
                if (total > static_cast<std::uint64_t>(max_size)) {
                    keep = i;
                    break;
                }
            }
        }
        if (keep < n) {
            // The oldest versions sit at the front, so erasing there leaves the newest `keep`.
            history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(n - keep));
            removed += n - keep;
        }
    });
    // Versions and entries removed for good may have been the last users of some pool binaries.
    binaries_compact(vault.db);
    return removed;
}

CoreResult<std::vector<HistoryVersion>> entry_history_list(const Vault& vault, const kdbx::Uuid& id) {
    const kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    std::vector<HistoryVersion> out;
    out.reserve(entry->history.size());
    for (auto it = entry->history.rbegin(); it != entry->history.rend(); ++it)
        out.push_back(HistoryVersion{it->times.last_modification, entry_view_of(*it)});
    return out;
}

CoreResult<void> entry_restore_version(Vault& vault, const kdbx::Uuid& id, std::size_t index) {
    auto versions = entry_history_list(vault, id);
    if (!versions) return fail(versions.error());
    if (index >= versions->size()) return fail(CoreError::invalid(texts::version_not_found));
    // The chosen version is read from the list built above, not from the entry that the update is
    // changing.
    if (auto updated = entry_update(vault, id, (*versions)[index].view); !updated) return fail(updated.error());
    return {};
}

}  // namespace core
