/*
 * Brings another database into the open vault in one of two ways. A merge works on a copy of the
 * open database, replaces the original at the end and counts the logged events. An import creates
 * a group under the root and fills it recursively through the vault's own add operations, so
 * entries, groups and attachments are counted as they are added.
 */
#include "core/merge.h"

#include "core/attachments.h"
#include "core/db_merge.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/search.h"
#include "kdbx/tree.h"

#include <algorithm>
#include <numeric>

namespace core {
namespace {

CoreError merge_error(const Text& detail) {
    return CoreError::with_detail(ErrorKind::Merge, tr(detail));
}

// The source group's entries in entry order: normalised title, then user name as stored.
std::vector<const kdbx::Entry*> entries_in_order(const kdbx::Group& group) {
    // Keys are computed once per entry, and the stable sort leaves entries with equal keys in
    // stored order. The pointers refer into `group`, which must outlive the result.
    std::vector<std::pair<NameKey, const kdbx::Entry*>> keyed;
    keyed.reserve(group.entries.size());
    for (const auto& e : group.entries)
        keyed.emplace_back(NameKey{name_key(e.get("Title")).normalized, std::string(e.get("UserName"))}, &e);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const kdbx::Entry*> out;
    for (const auto& [key, e] : keyed) out.push_back(e);
    return out;
}

}  // namespace

CoreResult<MergeCounts> vault_sync_merge(Vault& vault, const kdbx::Database& other, const TieBreak* ties) {
    // The root identifier is the only test of kinship; a foreign vault belongs in import_as_copy
    // instead.
    if (vault.db.root.uuid != other.root.uuid)
        return fail(merge_error(texts::not_a_copy_of_vault));
    MergeLog log;
    try {
        // Merging and compacting may throw, so both run on the copy. The open database is assigned
        // only after they have finished, and the handlers below can return an error with it
        // unchanged.
        kdbx::Database working = vault.db;
        log = merge_databases(working, other, ties);
        binaries_compact(working);
        vault.db = std::move(working);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory());
    } catch (...) {
        return fail(merge_error(texts::internal_merge_error));
    }
    MergeCounts counts;
    for (const auto& event : log.events) {
        switch (event.kind) {
        case MergeEventKind::Created: ++counts.created; break;
        case MergeEventKind::Updated: ++counts.updated; break;
        case MergeEventKind::Moved: ++counts.moved; break;
        case MergeEventKind::Deleted: ++counts.deleted; break;
        }
    }
    return counts;
}

// Copies the group's entries first, then descends into its subgroups, each time with the newly
// made group as the target. `counts` is shared by the whole recursion and adds up across levels.
CoreResult<void> copy_group_tree(Vault& vault, const kdbx::Database& other, const kdbx::Uuid& source_id,
                                 const kdbx::Uuid& target, CopyCounts& counts) {
    const kdbx::Group* source = kdbx::find_group(other.root, source_id);
    if (!source) return fail(group_not_found());
    for (const kdbx::Entry* entry : entries_in_order(*source)) {
        auto added = entry_add(vault, target, entry_view_of(*entry));
        if (!added) return fail(added.error());
        ++counts.entries;
        std::vector<const kdbx::BinaryRef*> refs;
        for (const auto& ref : entry->binaries) refs.push_back(&ref);
        // Attachments are added in name order, independent of their order in the source.
        std::stable_sort(refs.begin(), refs.end(),
                         [](const kdbx::BinaryRef* a, const kdbx::BinaryRef* b) { return a->key < b->key; });
        for (const kdbx::BinaryRef* ref : refs) {
            // A reference is an index into the other database's pool. With 3 binaries, 0 to 2 are
            // valid and 3 ends the copy with an error.
            if (ref->ref >= other.binaries.size())
                return fail(CoreError::invalid(texts::attachment_not_found));
            // The copy is a wiping buffer, handed over to the vault's pool.
            if (auto set = attachment_set(vault, *added, ref->key, other.binaries[ref->ref].data); !set)
                return fail(set.error());
            ++counts.attachments;
        }
    }
    const auto other_bin = recycle_bin_find(other);
    for (const auto& child : source->groups) {
        // Skipping the bin here leaves out everything below it as well, since the recursion never
        // enters it.
        if (other_bin && child.uuid == *other_bin) continue;
        auto group = group_add_raw(vault, target, child.name);
        if (!group) return fail(group.error());
        ++counts.groups;
        if (auto copied = copy_group_tree(vault, other, child.uuid, *group, counts); !copied) return copied;
    }
    return {};
}

CoreResult<CopyCounts> import_as_copy(Vault& vault, const kdbx::Database& other, std::string_view name) {
    auto group = group_add_raw(vault, vault.db.root.uuid, name);
    if (!group) return fail(group.error());
    CopyCounts counts;
    counts.group = *group;
    // The other root's contents go straight into the new group; its own name is not used, and the
    // new group is not counted.
    if (auto copied = copy_group_tree(vault, other, other.root.uuid, *group, counts); !copied)
        return fail(copied.error());
    return counts;
}

}  // namespace core
