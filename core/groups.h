// The group tree and the recycle bin: listing, adding, renaming, moving and arranging groups,
// deleting groups and entries (into the bin, or for good inside it), emptying the bin.
#pragma once

#include "core/entries.h"
#include "core/errors.h"
#include "core/vault_file.h"

#include <optional>
#include <string>
#include <vector>

namespace core {

struct GroupNode {
    kdbx::Uuid id;
    std::string name;
    std::size_t entry_count = 0;  // entries directly in the group
    bool is_recycle_bin = false;
    std::vector<GroupNode> children;  // stored order
};

GroupNode group_tree(const Vault& vault);
// Sorts every level of the tree by (normalised name, name as stored), stably.
void group_sort_recursive(GroupNode& node);

CoreResult<kdbx::Uuid> group_add_raw(Vault& vault, const kdbx::Uuid& parent, std::string_view name);
CoreResult<void> group_set_name(Vault& vault, const kdbx::Uuid& group, std::string_view name);
CoreResult<std::optional<kdbx::Uuid>> group_parent_of(const Vault& vault, const kdbx::Uuid& group);
CoreResult<void> group_set_parent(Vault& vault, const kdbx::Uuid& group, const kdbx::Uuid& parent);
CoreResult<void> group_arrange_children(Vault& vault, const kdbx::Uuid& parent,
                                        const std::vector<kdbx::Uuid>& order);
// Writes the name order of every level into the stored order.
CoreResult<void> group_sort_apply(Vault& vault);
// True: removed for good (it lay inside the bin); false: moved into the bin.
CoreResult<bool> group_discard(Vault& vault, const kdbx::Uuid& group);
// Removes the group with everything below it, leaving a deleted-object record for each.
void group_delete_recursive(Vault& vault, const kdbx::Uuid& group);
// Removes everything inside the bin for good; returns the number of entries removed.
std::uint64_t recycle_bin_empty(Vault& vault);
CoreResult<std::vector<EntrySummary>> group_entries_sorted(const Vault& vault, const kdbx::Uuid& group);
CoreResult<void> entry_move_to_group(Vault& vault, const kdbx::Uuid& entry, const kdbx::Uuid& group);
CoreResult<bool> entry_discard(Vault& vault, const kdbx::Uuid& entry);

// Adds or refreshes the deleted-object record of an object removed for good.
void record_deletion(kdbx::Database& db, const kdbx::Uuid& id, kdbx::Time when);

}  // namespace core
