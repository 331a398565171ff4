/*
 * Discards, moves, reorders and sorts groups and entries in small vaults and reads the stored tree
 * back afterwards. Discarding has two outcomes: what lies outside the recycle bin moves into it
 * and the call yields false, while what already lies in it, at whatever depth, is removed, leaves
 * a deletion record and yields true. Several tests first set a time to kPast and later ask whether
 * it still equals kPast, which shows the times an operation touches. Refusals are compared by
 * their text or by their error kind. Each test builds its own vaults, so none depends on another.
 */
#include "core/groups.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace core {
namespace {

using test::add_entry;
using test::add_group;
using test::entry_of;
using test::group_of;
using test::input;
using test::kPast;
using test::message;

// Keeps the stored order, so comparing the result checks the position of the children as well as
// their names.
std::vector<std::string> child_names(Vault& v, const kdbx::Uuid& parent) {
    std::vector<std::string> out;
    for (const auto& g : group_of(v, parent).groups) out.push_back(g.name);
    return out;
}

// The pointer leads into the vault's own list and must not be kept across a change to that list;
// null means that no record exists for the id.
const kdbx::DeletedObject* record_of(const Vault& v, const kdbx::Uuid& id) {
    for (const auto& r : v.db.deleted_objects)
        if (r.uuid == id) return &r;
    return nullptr;
}

TEST(EntryDiscard, FirstIntoTheBinThenForGood) {
    test::LanguageGuard pt(true);
    Vault v = test::bare_vault();
    const auto id = add_entry(v, v.db.root.uuid, input("t"));
    // Both times are set back because a move within the second of the entry's creation could
    // otherwise leave an equal time and hide the change.
    entry_of(v, id).times.location_changed = kPast;
    entry_of(v, id).times.last_modification = kPast;

    // No bin yet: it is made under the root, named in the language of the moment.
    ASSERT_EQ(entry_discard(v, id), false);
    const auto bin = recycle_bin_find(v.db);
    ASSERT_TRUE(bin);
    EXPECT_EQ(group_of(v, *bin).name, "Reciclagem");
    // The new bin is appended, so it is the last child of the root.
    EXPECT_EQ(v.db.root.groups.back().uuid, *bin);
    EXPECT_EQ(kdbx::parent_of_entry(v.db.root, id)->uuid, *bin);
    EXPECT_NE(entry_of(v, id).times.location_changed, kPast);
    EXPECT_EQ(entry_of(v, id).times.last_modification, kPast);
    // A move into the bin is no deletion yet; the record comes with the second discard.
    EXPECT_TRUE(v.db.deleted_objects.empty());

    // Taken before the call as a lower bound. Times count whole seconds, so the deletion may carry
    // this very value, hence "greater or equal" below.
    const kdbx::Time before = kdbx::now_seconds();
    ASSERT_EQ(entry_discard(v, id), true);
    EXPECT_EQ(kdbx::find_entry(v.db.root, id), nullptr);
    ASSERT_EQ(v.db.deleted_objects.size(), 1u);
    EXPECT_EQ(v.db.deleted_objects[0].uuid, id);
    EXPECT_GE(v.db.deleted_objects[0].deletion_time, before);
    // The third discard finds no such entry and fails; its text is Portuguese because the guard is
    // still in scope.
    EXPECT_EQ(message(entry_discard(v, id).error()), "entrada não encontrada");
}

TEST(Discard, DeepInsideTheBinIsForGoodWithOneTime) {
    Vault v = vault_create_new("Root", KdfParams{});
    const auto bin = *recycle_bin_find(v.db);
    // The tree is bin > A > B > C, with e1 and deep in B and e2 in C. Nothing but A lies directly
    // in the bin, so a check of the immediate parent alone would not recognise B or its entries as
    // binned.
    const auto a = add_group(v, bin, "A");
    const auto b = add_group(v, a, "B");
    const auto c = add_group(v, b, "C");
    const auto e1 = add_entry(v, b, input("e1"));
    const auto e2 = add_entry(v, c, input("e2"));
    const auto deep = add_entry(v, b, input("deep"));

    // Discarded on its own, so it has its own record and is left out of the comparison of times
    // below.
    EXPECT_EQ(entry_discard(v, deep), true);
    EXPECT_EQ(group_discard(v, b), true);
    EXPECT_EQ(kdbx::find_group(v.db.root, b), nullptr);
    // The discard takes B and what is under it; A, its parent in the bin, stays.
    EXPECT_EQ(child_names(v, a), std::vector<std::string>{});
    std::vector<kdbx::Time> times;
    for (const auto& id : {e1, e2, b, c}) {
        const auto* r = record_of(v, id);
        ASSERT_NE(r, nullptr);
        times.push_back(r->deletion_time);
    }
    // One discard gives the group and all it held the same time: B, C, e1 and e2 make four equal
    // values. With the earlier record of deep the list holds five.
    EXPECT_EQ(std::count(times.begin(), times.end(), times[0]), 4);
    EXPECT_EQ(v.db.deleted_objects.size(), 5u);
}

TEST(GroupDiscard, RefusalsAndMoveIntoTheBin) {
    Vault v = vault_create_new("Root", KdfParams{});
    const auto bin = *recycle_bin_find(v.db);
    // A refused discard leaves the tree as it was, so the same vault can serve for both languages.
    for (bool pt : {false, true}) {
        test::LanguageGuard lang(pt);
        EXPECT_EQ(message(group_discard(v, v.db.root.uuid).error()),
                  pt ? "operação inválida: não é possível apagar o grupo raiz"
                     : "invalid operation: the root group cannot be deleted");
        EXPECT_EQ(message(group_discard(v, bin).error()),
                  pt ? "operação inválida: usa \"esvaziar reciclagem\""
                     : "invalid operation: use \"empty recycle bin\"");
        EXPECT_EQ(message(group_discard(v, kdbx::Uuid::random()).error()),
                  pt ? "grupo não encontrado" : "group not found");
    }
    // The bin can still be renamed and moved like any group.
    const auto other = add_group(v, v.db.root.uuid, "Other");
    ASSERT_TRUE(group_set_name(v, bin, "Lixo"));
    ASSERT_TRUE(group_set_parent(v, bin, other));
    // The same UUID is found after the rename and the move, so the bin is recognised neither by
    // its name nor by its place under the root.
    EXPECT_EQ(recycle_bin_find(v.db), bin);

    // A group outside the bin moves in with its content, its location time set.
    const auto work = add_group(v, v.db.root.uuid, "Work");
    // The entry sits one level down, in Sub, so the count of 1 below also shows that count_entries
    // goes into subgroups.
    add_entry(v, add_group(v, work, "Sub"), input("kept"));
    group_of(v, work).times.location_changed = kPast;
    EXPECT_EQ(group_discard(v, work), false);
    EXPECT_EQ(kdbx::parent_of_group(v.db.root, work)->uuid, bin);
    EXPECT_NE(group_of(v, work).times.location_changed, kPast);
    EXPECT_EQ(kdbx::count_entries(group_of(v, work)), 1u);
    EXPECT_TRUE(v.db.deleted_objects.empty());

    // When the bin lies below the group, the move is refused.
    EXPECT_EQ(message(group_discard(v, other).error()), "invalid operation: invalid move");
    test::LanguageGuard pt(true);
    EXPECT_EQ(message(group_discard(v, other).error()), "operação inválida: movimento inválido");
}

TEST(GroupSetParent, RefusalsAndTimes) {
    Vault v = test::bare_vault();
    const auto a = add_group(v, v.db.root.uuid, "A");
    const auto b = add_group(v, v.db.root.uuid, "B");
    // A1 is a child of A, so putting A under A1 would cut both off from the root in a cycle.
    // Moving A into itself is the shortest form of the same cycle and gets the same message.
    const auto a1 = add_group(v, a, "A1");
    for (bool pt : {false, true}) {
        test::LanguageGuard lang(pt);
        EXPECT_EQ(message(group_set_parent(v, a, a1).error()),
                  pt ? "operação inválida: não é possível mover um grupo para dentro de si próprio"
                     : "invalid operation: a group cannot be moved into itself");
        EXPECT_EQ(message(group_set_parent(v, a, a).error()),
                  pt ? "operação inválida: não é possível mover um grupo para dentro de si próprio"
                     : "invalid operation: a group cannot be moved into itself");
        EXPECT_EQ(message(group_set_parent(v, v.db.root.uuid, a).error()),
                  pt ? "operação inválida: não é possível mover o grupo raiz"
                     : "invalid operation: the root group cannot be moved");
    }
    EXPECT_EQ(group_set_parent(v, a, kdbx::Uuid::random()).error().kind, ErrorKind::GroupNotFound);
    // Under the present parent: allowed, it becomes the last child and the time is set.
    group_of(v, a).times.location_changed = kPast;
    ASSERT_TRUE(group_set_parent(v, a, v.db.root.uuid));
    // The children were A, B before. A is taken out and appended even though its parent stays the
    // same, which gives B, A.
    EXPECT_EQ(child_names(v, v.db.root.uuid), (std::vector<std::string>{"B", "A"}));
    EXPECT_NE(group_of(v, a).times.location_changed, kPast);
    ASSERT_TRUE(group_set_parent(v, b, a1));
    // The result holds an optional: for the root the call succeeds with an empty value, as having
    // no parent is not an error.
    EXPECT_EQ(group_parent_of(v, b).value(), a1);
    EXPECT_EQ(group_parent_of(v, v.db.root.uuid).value(), std::nullopt);
}

// Listed children come first in the order of the list, repeated ids and ids of other groups are
// skipped, and unlisted children follow in their present order. For {1, 1, 3} that is B, then
// nothing for the second B and for X, then A and C.
TEST(GroupArrangeChildren, WantedOrders) {
    struct Case {
        std::vector<int> list;  // indexes into A, B, C; 3 is a group that is not a child
        std::vector<std::string> expected;
        // Whether the parent's modification time must change. It does so when the resulting order
        // differs from the stored one, not merely because a list was given.
        bool changed;
    };
    const std::vector<Case> table = {
        {{2}, {"C", "A", "B"}, true},
        {{1, 1, 3}, {"B", "A", "C"}, true},
        {{0, 1, 2}, {"A", "B", "C"}, false},
        {{}, {"A", "B", "C"}, false},
        {{2, 1, 0}, {"C", "B", "A"}, true},
    };
    for (const auto& c : table) {
        Vault v = test::bare_vault();
        const auto p = add_group(v, v.db.root.uuid, "P");
        // The elements of a braced list are evaluated from left to right, so the children are
        // created as A, B, C and the positions in ids match the indexes of the table.
        std::vector<kdbx::Uuid> ids = {add_group(v, p, "A"), add_group(v, p, "B"), add_group(v, p, "C"),
                                       add_group(v, v.db.root.uuid, "X")};
        for (auto& g : group_of(v, p).groups) g.times.location_changed = kPast;
        group_of(v, p).times.last_modification = kPast;
        std::vector<kdbx::Uuid> list;
        for (int i : c.list) list.push_back(ids[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(group_arrange_children(v, p, list));
        EXPECT_EQ(child_names(v, p), c.expected);
        EXPECT_EQ(group_of(v, p).times.last_modification != kPast, c.changed);
        // Reordering keeps the children under the same parent and leaves their location times
        // alone, unlike group_set_parent, which sets the time even for a move to the present
        // parent.
        for (const auto& g : group_of(v, p).groups) EXPECT_EQ(g.times.location_changed, kPast);
    }
}

TEST(GroupSort, NameOrderIntoTreeAndStoredOrder) {
    Vault v = test::bare_vault();
    const auto p = add_group(v, v.db.root.uuid, "p");
    for (auto name : {"b", "Á", "a", "A"}) add_group(v, p, name);
    // The children x and y are already in name order, so this parent serves to show that sorting
    // does not re-date a group whose order stays the same.
    const auto sorted_parent = add_group(v, v.db.root.uuid, "q");
    add_group(v, sorted_parent, "x");
    add_group(v, sorted_parent, "y");
    group_of(v, sorted_parent).times.last_modification = kPast;

    GroupNode tree = group_tree(v);
    group_sort_recursive(tree);
    std::vector<std::string> names;
    // A bare vault has no bin, so the first child of the root is p.
    for (const auto& n : tree.children[0].children) names.push_back(n.name);
    // "Á" stands with the other forms of the letter and before "b"; a plain comparison of the
    // UTF-8 bytes would put it last.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "Á", "b"}));
    // The tree is a view: the stored order is untouched until it is applied.
    EXPECT_EQ(child_names(v, p), (std::vector<std::string>{"b", "Á", "a", "A"}));

    ASSERT_TRUE(group_sort_apply(v));
    EXPECT_EQ(child_names(v, p), (std::vector<std::string>{"A", "a", "Á", "b"}));
    EXPECT_EQ(group_of(v, sorted_parent).times.last_modification, kPast);
}

TEST(GroupTree, CountsFlagsAndRawAdd) {
    Vault v = vault_create_new("Root", KdfParams{});
    const auto outer = add_group(v, v.db.root.uuid, "");  // an empty name is not refused here
    add_entry(v, add_group(v, outer, "inner"), input("x"));
    const GroupNode tree = group_tree(v);
    ASSERT_EQ(tree.children.size(), 2u);
    // vault_create_new has already made the bin, so it comes first and the group added here has
    // index 1.
    EXPECT_TRUE(tree.children[0].is_recycle_bin);
    EXPECT_EQ(tree.children[1].name, "");
    // The count covers direct entries alone: outer has 0 although inner, below it, has 1. This
    // differs from count_entries, which includes subgroups.
    EXPECT_EQ(tree.children[1].entry_count, 0u);
    EXPECT_EQ(tree.children[1].children[0].entry_count, 1u);
    EXPECT_EQ(group_add_raw(v, kdbx::Uuid::random(), "x").error().kind, ErrorKind::GroupNotFound);
    const kdbx::Group& added = group_of(v, outer);
    // Both settings stay unset instead of being written as true or false; in KDBX an unset value
    // is inherited from the parent group.
    EXPECT_FALSE(added.enable_searching.has_value());
    EXPECT_FALSE(added.enable_auto_type.has_value());

    group_of(v, outer).times.last_modification = kPast;
    ASSERT_TRUE(group_set_name(v, outer, "Named"));
    EXPECT_NE(group_of(v, outer).times.last_modification, kPast);
}

TEST(RecycleBinEmpty, CountsEntriesAndLeavesTheBin) {
    Vault bare = test::bare_vault();
    // Emptying a vault without a bin succeeds with 0 and does not create one, unlike a discard.
    EXPECT_EQ(recycle_bin_empty(bare), 0u);
    EXPECT_FALSE(recycle_bin_find(bare.db));

    Vault v = vault_create_new("Root", KdfParams{});
    const auto bin = *recycle_bin_find(v.db);
    const auto e1 = add_entry(v, bin, input("one"));
    add_entry(v, bin, input("two"));
    const auto sub = add_group(v, bin, "sub");
    for (auto t : {"a", "b", "c"}) add_entry(v, sub, input(t));
    EXPECT_EQ(group_entries_sorted(v, bin)->size(), 2u);  // the bin lists what lies directly in it
    // The result counts entries and not groups: two directly in the bin and three in sub make 5,
    // while the deletion records also include sub.
    EXPECT_EQ(recycle_bin_empty(v), 5u);
    const kdbx::Group& emptied = group_of(v, bin);
    EXPECT_TRUE(emptied.groups.empty());
    EXPECT_TRUE(emptied.entries.empty());
    EXPECT_EQ(v.db.deleted_objects.size(), 6u);  // five entries and the subgroup
    EXPECT_NE(record_of(v, e1), nullptr);
    EXPECT_EQ(recycle_bin_empty(v), 0u);
}

TEST(EntryMove, SetsOnlyTheLocationTime) {
    Vault v = test::bare_vault();
    const auto g = add_group(v, v.db.root.uuid, "G");
    const auto id = add_entry(v, v.db.root.uuid, input("t"));
    entry_of(v, id).times.last_modification = kPast;
    entry_of(v, id).times.location_changed = kPast;
    ASSERT_TRUE(entry_move_to_group(v, id, g));
    EXPECT_EQ(kdbx::parent_of_entry(v.db.root, id)->uuid, g);
    EXPECT_NE(entry_of(v, id).times.location_changed, kPast);
    EXPECT_EQ(entry_of(v, id).times.last_modification, kPast);
    // A move is not an edit, so it stores no earlier version of the entry.
    EXPECT_TRUE(entry_of(v, id).history.empty());
    // One id is unknown in each call while the other is valid, so the error kind tells which
    // lookup failed.
    EXPECT_EQ(entry_move_to_group(v, id, kdbx::Uuid::random()).error().kind, ErrorKind::GroupNotFound);
    EXPECT_EQ(entry_move_to_group(v, kdbx::Uuid::random(), g).error().kind, ErrorKind::EntryNotFound);
}

TEST(DeletedObjects, OneRecordPerUuidWithTheNewTime) {
    Vault v = test::bare_vault();
    const auto id = kdbx::Uuid::random();
    record_deletion(v.db, id, kPast);
    const kdbx::Time later = kPast + std::chrono::seconds{5};
    // A second deletion of the same UUID updates the time of the existing record instead of adding
    // another.
    record_deletion(v.db, id, later);
    ASSERT_EQ(v.db.deleted_objects.size(), 1u);
    EXPECT_EQ(v.db.deleted_objects[0].deletion_time, later);
}

}  // namespace
}  // namespace core
