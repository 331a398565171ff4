/*
 * Changes and lists the group tree of an open vault, and discards groups and entries in two
 * stages: into the recycle bin first, for good when they already lie inside it. Objects are named
 * by identifier and looked up from the root, because a move or an erase can leave pointers into
 * the tree dangling; functions that stamp a moved object therefore find it again. Removal for good
 * goes with a deleted-object record. Sorting works on a GroupNode copy, whose order is then
 * written back level by level.
 */
#include "core/groups.h"

#include "core/search.h"
#include "kdbx/tree.h"
#include "kdbx/xml_chars.h"

#include <algorithm>

namespace core {
namespace {

CoreError invalid_move() { return CoreError::invalid(texts::invalid_move); }

// Copies a group and its subtree into nodes that hold no pointers into the database, so they
// outlive later moves. Without a bin no node is flagged.
GroupNode node_of(const kdbx::Group& group, const std::optional<kdbx::Uuid>& bin) {
    GroupNode node{group.uuid, group.name, group.entries.size(), bin && *bin == group.uuid, {}};
    node.children.reserve(group.groups.size());
    for (const auto& child : group.groups) node.children.push_back(node_of(child, bin));
    return node;
}

// Whether the bin is a proper ancestor of the group.
bool group_below_bin(const kdbx::Database& db, const kdbx::Uuid& group) {
    // Starting at the parent makes the bin itself answer false, and the root too, since it has no
    // parent.
    const kdbx::Group* parent = kdbx::parent_of_group(db.root, group);
    return parent && group_in_recycle_bin(db, parent->uuid);
}

// The starting group's own identifier is collected as well, ahead of those below it.
void collect_ids(const kdbx::Group& group, std::vector<kdbx::Uuid>& entries, std::vector<kdbx::Uuid>& groups) {
    groups.push_back(group.uuid);
    for (const auto& e : group.entries) entries.push_back(e.uuid);
    for (const auto& child : group.groups) collect_ids(child, entries, groups);
}

// An identifier that no group holds is ignored, so no record is written for an entry that was not
// there.
void remove_entry_for_good(kdbx::Database& db, const kdbx::Uuid& id, kdbx::Time now) {
    kdbx::Group* parent = kdbx::parent_of_entry(db.root, id);
    if (!parent) return;
    std::erase_if(parent->entries, [&](const kdbx::Entry& e) { return e.uuid == id; });
    record_deletion(db, id, now);
}

CoreResult<void> arrange(const GroupNode& node, Vault& vault) {
    std::vector<kdbx::Uuid> order;
    for (const auto& child : node.children) order.push_back(child.id);
    // This level is arranged before the ones below it. A failure stops the walk and leaves the
    // levels already arranged in their new order.
    if (auto r = group_arrange_children(vault, node.id, order); !r) return r;
    for (const auto& child : node.children)
        if (auto r = arrange(child, vault); !r) return r;
    return {};
}

}  // namespace

// Keeps one record per identifier: a repeated deletion moves the time of the existing record
// instead of adding a second.
void record_deletion(kdbx::Database& db, const kdbx::Uuid& id, kdbx::Time when) {
    for (auto& record : db.deleted_objects) {
        if (record.uuid == id) {
            record.deletion_time = when;
            return;
        }
    }
    db.deleted_objects.push_back(kdbx::DeletedObject{id, when});
}

GroupNode group_tree(const Vault& vault) { return node_of(vault.db.root, recycle_bin_find(vault.db)); }

void group_sort_recursive(GroupNode& node) {
    if (node.children.size() >= 2) {
        std::vector<std::pair<NameKey, GroupNode>> keyed;
        keyed.reserve(node.children.size());
        // Each key is computed once, not at every comparison. std::move is only a cast here, so
        // name_key has read the name before emplace_back takes the child's content away.
        for (auto& child : node.children) keyed.emplace_back(name_key(child.name), std::move(child));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) node.children[i] = std::move(keyed[i].second);
    }
    for (auto& child : node.children) group_sort_recursive(child);
}

CoreResult<kdbx::Uuid> group_add_raw(Vault& vault, const kdbx::Uuid& parent_id, std::string_view name) {
    kdbx::Group* parent = kdbx::find_group(vault.db.root, parent_id);
    if (!parent) return fail(group_not_found());
    kdbx::Group group;
    group.uuid = kdbx::Uuid::random();
    group.times = kdbx::Times::fresh();
    group.name = kdbx::xml_text(name);  // as the file can hold it
    parent->groups.push_back(std::move(group));
    // The local group has been moved from, so the identifier is read from the stored one.
    return parent->groups.back().uuid;
}

CoreResult<void> group_set_name(Vault& vault, const kdbx::Uuid& id, std::string_view name) {
    kdbx::Group* group = kdbx::find_group(vault.db.root, id);
    if (!group) return fail(group_not_found());
    group->name = kdbx::xml_text(name);
    group->times.last_modification = kdbx::now_seconds();
    return {};
}

CoreResult<std::optional<kdbx::Uuid>> group_parent_of(const Vault& vault, const kdbx::Uuid& id) {
    if (!kdbx::find_group(vault.db.root, id)) return fail(group_not_found());
    // An empty optional means the group is the root; a missing group was already answered with an
    // error above.
    const kdbx::Group* parent = kdbx::parent_of_group(vault.db.root, id);
    return parent ? std::optional<kdbx::Uuid>(parent->uuid) : std::nullopt;
}

CoreResult<void> group_set_parent(Vault& vault, const kdbx::Uuid& id, const kdbx::Uuid& parent_id) {
    kdbx::Database& db = vault.db;
    if (!kdbx::find_group(db.root, id) || !kdbx::find_group(db.root, parent_id)) return fail(group_not_found());
    if (is_root_group(db, id))
        return fail(CoreError::invalid(texts::root_cannot_move));
    // Walks from the new parent up to the root; meeting the group on the way means it would end up
    // inside itself. With B inside A, moving A into B visits B, then A, and is refused. Naming the
    // group as its own parent fails at the first step.
    for (const kdbx::Group* g = kdbx::find_group(db.root, parent_id); g; g = kdbx::parent_of_group(db.root, g->uuid))
        if (g->uuid == id)
            return fail(CoreError::invalid(texts::group_into_itself));
    if (!kdbx::move_group(db.root, id, parent_id)) return fail(invalid_move());
    kdbx::find_group(db.root, id)->times.location_changed = kdbx::now_seconds();
    return {};
}

CoreResult<void> group_arrange_children(Vault& vault, const kdbx::Uuid& parent_id,
                                        const std::vector<kdbx::Uuid>& order) {
    kdbx::Group* parent = kdbx::find_group(vault.db.root, parent_id);
    if (!parent) return fail(group_not_found());
    std::vector<kdbx::Uuid> present;
    for (const auto& child : parent->groups) present.push_back(child.uuid);
    auto is_in = [](const std::vector<kdbx::Uuid>& list, const kdbx::Uuid& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    std::vector<kdbx::Uuid> wanted;
    // Unknown and repeated identifiers are dropped, and children the caller left out follow in
    // their present order. With A, B, C stored, the order C, A, X, C becomes C, A, B.
    for (const auto& id : order)
        if (is_in(present, id) && !is_in(wanted, id)) wanted.push_back(id);
    for (const auto& id : present)
        if (!is_in(wanted, id)) wanted.push_back(id);
    // An unchanged order returns early, so the parent's modification time stays as it was.
    if (wanted == present) return {};
    // Moving each child into the parent it already has rebuilds the list, provided move_group
    // appends: A B C with C, A, B wanted goes through A B C, B C A and C A B.
    for (const auto& id : wanted)
        if (!kdbx::move_group(vault.db.root, id, parent_id)) return fail(invalid_move());
    kdbx::find_group(vault.db.root, parent_id)->times.last_modification = kdbx::now_seconds();
    return {};
}

// Only groups whose children change place get a new modification time, as group_arrange_children
// skips the others.
CoreResult<void> group_sort_apply(Vault& vault) {
    GroupNode tree = group_tree(vault);
    group_sort_recursive(tree);
    return arrange(tree, vault);
}

CoreResult<bool> group_discard(Vault& vault, const kdbx::Uuid& id) {
    kdbx::Database& db = vault.db;
    if (!kdbx::find_group(db.root, id)) return fail(group_not_found());
    if (is_root_group(db, id))
        return fail(CoreError::invalid(texts::root_cannot_delete));
    const auto bin = recycle_bin_find(db);
    if (bin && *bin == id)
        return fail(CoreError::invalid(texts::use_empty_recycle_bin));
    // This must be settled before the move below, or a group already in the bin would just be
    // moved within it and never removed.
    if (group_below_bin(db, id)) {
        group_delete_recursive(vault, id);
        return true;
    }
    const kdbx::Uuid bin_id = recycle_bin_ensure(db);
    if (!kdbx::move_group(db.root, id, bin_id)) return fail(invalid_move());
    kdbx::find_group(db.root, id)->times.location_changed = kdbx::now_seconds();
    return false;
}

// The identifier must not be a reference into the tree: erasing shifts or destroys the groups it
// would point into.
void group_delete_recursive(Vault& vault, const kdbx::Uuid& id) {
    kdbx::Database& db = vault.db;
    const kdbx::Time now = kdbx::now_seconds();
    kdbx::Group* parent = kdbx::parent_of_group(db.root, id);
    if (!parent) return;  // missing, or the root, which is never removed
    // The identifiers are gathered before the erase, which destroys the whole subtree; the records
    // are then written from these copies, all with one time.
    std::vector<kdbx::Uuid> entries, groups;
    collect_ids(*kdbx::find_group(db.root, id), entries, groups);
    std::erase_if(parent->groups, [&](const kdbx::Group& g) { return g.uuid == id; });
    for (const auto& e : entries) record_deletion(db, e, now);
    for (const auto& g : groups) record_deletion(db, g, now);
}

std::uint64_t recycle_bin_empty(Vault& vault) {
    kdbx::Database& db = vault.db;
    const auto bin_id = recycle_bin_find(db);
    if (!bin_id) return 0;
    const kdbx::Group* bin = kdbx::find_group(db.root, *bin_id);
    // Counted while the entries still exist. Removed groups are not part of the number, so a bin
    // holding only empty groups answers 0.
    const std::uint64_t count = kdbx::count_entries(*bin);
    std::vector<kdbx::Uuid> child_groups, entries;
    // Identifiers are copied out because each deletion changes the very lists being walked. The
    // bin group itself stays.
    for (const auto& g : bin->groups) child_groups.push_back(g.uuid);
    for (const auto& e : bin->entries) entries.push_back(e.uuid);
    for (const auto& g : child_groups) group_delete_recursive(vault, g);
    const kdbx::Time now = kdbx::now_seconds();
    for (const auto& e : entries) remove_entry_for_good(db, e, now);
    return count;
}

CoreResult<std::vector<EntrySummary>> group_entries_sorted(const Vault& vault, const kdbx::Uuid& id) {
    const kdbx::Group* group = kdbx::find_group(vault.db.root, id);
    if (!group) return fail(group_not_found());
    // The path and the bin flag are the same for every entry directly in this group, so they are
    // worked out once. Entries of subgroups are not listed.
    const auto path = group_path_of(vault.db, id);
    const bool in_bin = group_in_recycle_bin(vault.db, id);
    std::vector<EntrySummary> out;
    out.reserve(group->entries.size());
    for (const auto& entry : group->entries) out.push_back(summary_of(entry, *group, path, in_bin));
    sort_entry_views(out);
    return out;
}

CoreResult<void> entry_move_to_group(Vault& vault, const kdbx::Uuid& entry, const kdbx::Uuid& group) {
    kdbx::Database& db = vault.db;
    if (!kdbx::find_entry(db.root, entry)) return fail(entry_not_found());
    if (!kdbx::find_group(db.root, group)) return fail(group_not_found());
    if (!kdbx::move_entry(db.root, entry, group)) return fail(group_not_found());
    kdbx::find_entry(db.root, entry)->times.location_changed = kdbx::now_seconds();
    return {};
}

CoreResult<bool> entry_discard(Vault& vault, const kdbx::Uuid& id) {
    kdbx::Database& db = vault.db;
    const kdbx::Group* parent = kdbx::parent_of_entry(db.root, id);
    if (!parent) return fail(entry_not_found());
    // Answers as group_discard does: true when removed for good, false when moved into the bin.
    if (group_in_recycle_bin(db, parent->uuid)) {
        remove_entry_for_good(db, id, kdbx::now_seconds());
        return true;
    }
    // The parent pointer is not used from here on, since recycle_bin_ensure receives the tree for
    // writing.
    const kdbx::Uuid bin = recycle_bin_ensure(db);
    if (auto moved = entry_move_to_group(vault, id, bin); !moved) return fail(moved.error());
    return false;
}

}  // namespace core
