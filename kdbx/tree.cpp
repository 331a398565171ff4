/*
 * Finds, moves, counts and visits groups and entries in a tree where each group directly holds its
 * child groups and entries. Look-ups are depth-first walks by UUID that give pointers into the
 * tree, or null when nothing matches; the first match wins if an id occurs twice. The moves build
 * on these look-ups and finish their checks before changing anything, so a refused move leaves the
 * tree as it was.
 */
#include "kdbx/tree.h"

#include <algorithm>

namespace kdbx {
namespace {

template <class G>
G* find_group_impl(G& group, const Uuid& id) {
    if (group.uuid == id) return &group;
    for (auto& child : group.groups)
        if (auto* found = find_group_impl(child, id)) return found;
    return nullptr;
}

// E appears only in the return type and cannot be deduced, so calls name both template arguments.
// A group's own entries are tried before its subgroups.
template <class G, class E>
E* find_entry_impl(G& group, const Uuid& id) {
    for (auto& entry : group.entries)
        if (entry.uuid == id) return &entry;
    for (auto& child : group.groups)
        if (auto* found = find_entry_impl<G, E>(child, id)) return found;
    return nullptr;
}

// The id is compared with children, not with the starting group, so the root's id finds no parent.
// Each child is tested before its descendants, the same order as in find_group_impl.
template <class G>
G* parent_of_group_impl(G& group, const Uuid& id) {
    for (auto& child : group.groups) {
        if (child.uuid == id) return &group;
        if (auto* found = parent_of_group_impl(child, id)) return found;
    }
    return nullptr;
}

template <class G>
G* parent_of_entry_impl(G& group, const Uuid& id) {
    for (auto& entry : group.entries)
        if (entry.uuid == id) return &group;
    for (auto& child : group.groups)
        if (auto* found = parent_of_entry_impl(child, id)) return found;
    return nullptr;
}

}  // namespace

Group* find_group(Group& root, const Uuid& id) { return find_group_impl(root, id); }
const Group* find_group(const Group& root, const Uuid& id) { return find_group_impl(root, id); }
Entry* find_entry(Group& root, const Uuid& id) { return find_entry_impl<Group, Entry>(root, id); }
const Entry* find_entry(const Group& root, const Uuid& id) {
    return find_entry_impl<const Group, const Entry>(root, id);
}
Group* parent_of_group(Group& root, const Uuid& id) { return parent_of_group_impl(root, id); }
const Group* parent_of_group(const Group& root, const Uuid& id) { return parent_of_group_impl(root, id); }
Group* parent_of_entry(Group& root, const Uuid& id) { return parent_of_entry_impl(root, id); }
const Group* parent_of_entry(const Group& root, const Uuid& id) { return parent_of_entry_impl(root, id); }

bool is_in_subtree(const Group& ancestor, const Uuid& descendant) {
    return find_group(ancestor, descendant) != nullptr;
}

Result<void> move_group(Group& root, const Uuid& group, const Uuid& new_parent) {
    if (group == root.uuid) return fail(Errc::Write, "the root group cannot be moved");
    Group* parent = parent_of_group(root, group);
    if (!parent) return fail(Errc::Write, "group not found");
    const Group* target = find_group(root, new_parent);
    if (!target) return fail(Errc::Write, "target group not found");
    // Cannot give end(): parent_of_group chose this group because one of its children has the id.
    auto it = std::find_if(parent->groups.begin(), parent->groups.end(),
                           [&](const Group& g) { return g.uuid == group; });
    // Must come before the detach: a target inside the moved subtree would leave with it, and the
    // second look-up would give null.
    if (is_in_subtree(*it, new_parent))
        return fail(Errc::Write, "a group cannot be moved into itself or a descendant");
    Group moving = std::move(*it);
    parent->groups.erase(it);
    // The erase may have shifted the target; look it up again.
    find_group(root, new_parent)->groups.push_back(std::move(moving));
    return {};
}

Result<void> move_entry(Group& root, const Uuid& entry, const Uuid& new_parent) {
    Group* parent = parent_of_entry(root, entry);
    if (!parent) return fail(Errc::Write, "entry not found");
    Group* target = find_group(root, new_parent);
    if (!target) return fail(Errc::Write, "target group not found");
    auto it = std::find_if(parent->entries.begin(), parent->entries.end(),
                           [&](const Entry& e) { return e.uuid == entry; });
    Entry moving = std::move(*it);
    parent->entries.erase(it);
    // The target pointer still holds, since erasing an entry relocates no group. The current
    // parent is a valid target: moving A within [A, B, C] gives [B, C, A].
    target->entries.push_back(std::move(moving));
    return {};
}

void for_each_group(const Group& root, const std::function<void(const Group&)>& visit) {
    visit(root);
    for (const auto& child : root.groups) for_each_group(child, visit);
}

void for_each_entry(const Group& root,
                    const std::function<void(const Entry&, const Group& parent)>& visit) {
    for (const auto& entry : root.entries) visit(entry, root);
    for (const auto& child : root.groups) for_each_entry(child, visit);
}

// The visitor may edit an entry but must not add or remove entries or subgroups in the group being
// walked, as that can invalidate the loops' iterators.
void for_each_entry_mut(Group& root, const std::function<void(Entry&, Group& parent)>& visit) {
    for (auto& entry : root.entries) visit(entry, root);
    for (auto& child : root.groups) for_each_entry_mut(child, visit);
}

// Each call counts its own group as 1, so a root with two childless groups gives 1 + 1 + 1 = 3.
std::size_t count_groups(const Group& root) {
    std::size_t n = 1;
    for (const auto& child : root.groups) n += count_groups(child);
    return n;
}

std::size_t count_entries(const Group& root) {
    std::size_t n = root.entries.size();
    for (const auto& child : root.groups) n += count_entries(child);
    return n;
}

}  // namespace kdbx
