// Look-ups and moves in a database's group tree. Moves append at the end of the new parent and
// set no times: callers decide what a move means for LocationChanged.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <functional>

namespace kdbx {

Group* find_group(Group& root, const Uuid& id);
const Group* find_group(const Group& root, const Uuid& id);
Entry* find_entry(Group& root, const Uuid& id);
const Entry* find_entry(const Group& root, const Uuid& id);

// The group that directly holds the group or entry with this id; null for the root or when
// there is no such object.
Group* parent_of_group(Group& root, const Uuid& id);
const Group* parent_of_group(const Group& root, const Uuid& id);
Group* parent_of_entry(Group& root, const Uuid& id);
const Group* parent_of_entry(const Group& root, const Uuid& id);

// True when `descendant` is `ancestor` itself or lies anywhere below it.
bool is_in_subtree(const Group& ancestor, const Uuid& descendant);

// Moving the root, into a missing group, or a group into itself or a descendant is refused.
Result<void> move_group(Group& root, const Uuid& group, const Uuid& new_parent);
Result<void> move_entry(Group& root, const Uuid& entry, const Uuid& new_parent);

// Visits every group (parents before children) and every current entry (not history).
void for_each_group(const Group& root, const std::function<void(const Group&)>& visit);
void for_each_entry(const Group& root, const std::function<void(const Entry&, const Group& parent)>& visit);
void for_each_entry_mut(Group& root, const std::function<void(Entry&, Group& parent)>& visit);

std::size_t count_groups(const Group& root);   // the root included
std::size_t count_entries(const Group& root);  // current entries only

}  // namespace kdbx
