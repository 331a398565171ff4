#include "core/attachments.h"
#include "core/db_merge.h"
#include "core/file_states.h"
#include "core/merge.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace core {
namespace {

using test::add_entry;
using test::add_group;
using test::date_everything;
using test::entry_of;
using test::group_of;
using test::input;
using test::kPast;
using test::message;

kdbx::Time at(int seconds) { return kPast + std::chrono::seconds{seconds}; }

void edit(Vault& v, const kdbx::Uuid& id, std::string_view title, kdbx::Time when) {
    kdbx::Entry& e = entry_of(v, id);
    entry_snapshot(e);
    e.set("Title", title, false);
    e.times.last_modification = when;
}

void move(Vault& v, const kdbx::Uuid& entry, const kdbx::Uuid& group, kdbx::Time when) {
    ASSERT_TRUE(kdbx::move_entry(v.db.root, entry, group));
    entry_of(v, entry).times.location_changed = when;
}

void delete_for_good(Vault& v, const kdbx::Uuid& entry, kdbx::Time when) {
    kdbx::Group* parent = kdbx::parent_of_entry(v.db.root, entry);
    std::erase_if(parent->entries, [&](const kdbx::Entry& e) { return e.uuid == entry; });
    record_deletion(v.db, entry, when);
}

bool has_record(const Vault& v, const kdbx::Uuid& id) {
    return std::any_of(v.db.deleted_objects.begin(), v.db.deleted_objects.end(),
                       [&](const kdbx::DeletedObject& r) { return r.uuid == id; });
}

struct Diverged : ::testing::Test {
    void SetUp() override {
        base = vault_create_new("Root", KdfParams{});
        work = add_group(base, base.db.root.uuid, "Work");
        home = add_group(base, base.db.root.uuid, "Home");
        for (auto* id : {&theirs_edit, &ours_edit, &moved, &theirs_deleted, &changed_after_delete, &ours_deleted})
            *id = add_entry(base, work, input("e"));
        date_everything(base);
        ours = base;
        theirs = base;
    }
    Vault base, ours, theirs;
    kdbx::Uuid work, home, theirs_edit, ours_edit, moved, theirs_deleted, changed_after_delete, ours_deleted;
};

TEST_F(Diverged, EditsMovesDeletionsAndAdditions) {
    edit(ours, theirs_edit, "ours early", at(10));
    edit(theirs, theirs_edit, "theirs late", at(20));
    edit(theirs, ours_edit, "theirs early", at(10));
    edit(ours, ours_edit, "ours late", at(20));
    move(theirs, moved, home, at(30));
    move(ours, ours_edit, home, at(30));  // our move is the later one: it stays
    delete_for_good(theirs, theirs_deleted, at(40));
    delete_for_good(theirs, changed_after_delete, at(40));
    edit(ours, changed_after_delete, "kept", at(50));
    delete_for_good(ours, ours_deleted, at(40));
    const auto added_group = add_group(theirs, theirs.db.root.uuid, "New");
    const auto added_entry = add_entry(theirs, added_group, input("fresh"));
    ASSERT_TRUE(attachment_set(theirs, added_entry, "a.txt", kdbx::SecureBytes{'h', 'i'}));

    const auto counts = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(counts) << message(counts.error());
    EXPECT_EQ(counts->created, 2u);
    EXPECT_EQ(counts->updated, 2u);  // the entries edited on both sides
    EXPECT_EQ(counts->moved, 1u);
    EXPECT_EQ(counts->deleted, 1u);

    // The later edit wins; the other side's state stands in the history.
    const kdbx::Entry& te = entry_of(ours, theirs_edit);
    EXPECT_EQ(te.get("Title"), "theirs late");
    ASSERT_EQ(te.history.size(), 2u);  // base (once, equal on both sides), then ours early
    EXPECT_EQ(te.history[0].get("Title"), "e");
    EXPECT_EQ(te.history[1].get("Title"), "ours early");
    const kdbx::Entry& oe = entry_of(ours, ours_edit);
    EXPECT_EQ(oe.get("Title"), "ours late");
    ASSERT_EQ(oe.history.size(), 2u);
    EXPECT_EQ(oe.history[1].get("Title"), "theirs early");

    EXPECT_EQ(kdbx::parent_of_entry(ours.db.root, moved)->uuid, home);
    EXPECT_EQ(kdbx::parent_of_entry(ours.db.root, ours_edit)->uuid, home);
    EXPECT_EQ(entry_of(ours, moved).times.location_changed, at(30));
    EXPECT_EQ(kdbx::find_entry(ours.db.root, theirs_deleted), nullptr);
    EXPECT_EQ(entry_of(ours, changed_after_delete).get("Title"), "kept");
    // Deleted for good here: it does not come back from the other copy.
    EXPECT_EQ(kdbx::find_entry(ours.db.root, ours_deleted), nullptr);
    EXPECT_TRUE(has_record(ours, ours_deleted));
    EXPECT_TRUE(has_record(ours, theirs_deleted));
    EXPECT_FALSE(has_record(ours, changed_after_delete));

    ASSERT_NE(kdbx::find_entry(ours.db.root, added_entry), nullptr);
    EXPECT_EQ(kdbx::parent_of_entry(ours.db.root, added_entry)->uuid, added_group);
    EXPECT_EQ(*attachment_get(ours, added_entry, "a.txt"), (kdbx::SecureBytes{'h', 'i'}));
    EXPECT_EQ(kdbx::count_entries(ours.db.root), 5u);
    EXPECT_EQ(kdbx::count_groups(ours.db.root), 5u);  // root, bin, Work, Home, New

    // Merging the same file again changes nothing.
    const auto again = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->created + again->updated + again->moved + again->deleted, 0u);
}

TEST_F(Diverged, DeletionOnOurSideAndTheBin) {
    // Ours moves an entry into the bin and then removes it for good; theirs moved it earlier.
    move(theirs, moved, home, at(5));
    ASSERT_EQ(entry_discard(ours, moved), false);
    ASSERT_EQ(entry_discard(ours, moved), true);
    // Theirs moves another entry into its bin (the same group: one vault).
    move(theirs, ours_edit, *recycle_bin_find(theirs.db), at(60));

    const auto counts = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->created, 0u);
    EXPECT_EQ(counts->moved, 1u);
    EXPECT_EQ(kdbx::find_entry(ours.db.root, moved), nullptr);
    EXPECT_TRUE(entry_summary(ours, ours_edit).in_recycle_bin);
}

TEST_F(Diverged, GroupDeletedThereKeepsWhatWasAddedHere) {
    // Theirs removes Home for good; ours added an entry to it afterwards.
    record_deletion(theirs.db, home, at(10));
    std::erase_if(theirs.db.root.groups, [&](const kdbx::Group& g) { return g.uuid == home; });
    const auto late = add_entry(ours, home, input("late"));
    entry_of(ours, late).times.last_modification = at(20);
    // And it removes Work with all its entries, none of which changed here.
    record_deletion(theirs.db, work, at(10));
    for (const auto& e : group_of(theirs, work).entries) record_deletion(theirs.db, e.uuid, at(10));
    std::erase_if(theirs.db.root.groups, [&](const kdbx::Group& g) { return g.uuid == work; });

    const auto counts = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->deleted, 7u);  // six entries and Work
    EXPECT_EQ(kdbx::find_group(ours.db.root, work), nullptr);
    ASSERT_NE(kdbx::find_group(ours.db.root, home), nullptr);
    EXPECT_EQ(group_of(ours, home).entries.size(), 1u);
}

TEST_F(Diverged, EqualSecondsAreNeverRefused) {
    // Both sides edit the same entry within the same second, differently.
    edit(ours, ours_edit, "ours", at(10));
    edit(theirs, ours_edit, "theirs", at(10));
    // A second entry carries versions with equal times: one identical pair, one differing pair.
    for (Vault* v : {&ours, &theirs}) {
        kdbx::Entry& e = entry_of(*v, theirs_edit);
        kdbx::Entry same = e;
        same.set("Title", "same", false);
        same.times.last_modification = at(3);
        kdbx::Entry differing = same;
        differing.set("Title", v == &ours ? "ours v" : "theirs v", false);
        differing.times.last_modification = at(4);
        e.history = {same, differing};
    }
    const auto counts = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(counts) << message(counts.error());
    const kdbx::Entry& e = entry_of(ours, ours_edit);
    EXPECT_EQ(e.get("Title"), "ours");  // a tie keeps our version
    ASSERT_EQ(e.history.size(), 2u);  // the shared base version once, then their edit
    EXPECT_EQ(e.history[0].get("Title"), "e");
    EXPECT_EQ(e.history[1].get("Title"), "theirs");
    const kdbx::Entry& h = entry_of(ours, theirs_edit);
    std::vector<std::string> titles;
    for (const auto& version : h.history) titles.push_back(std::string(version.get("Title")));
    EXPECT_EQ(titles, (std::vector<std::string>{"same", "theirs v", "ours v"}));
}

TEST_F(Diverged, DefaultsWrittenOutAreNoChange) {
    // Another program writes out what we leave out, as its default; nothing is new for that.
    edit(ours, ours_edit, "v1", at(10));
    theirs = ours;
    for (kdbx::Entry* e : {&entry_of(theirs, ours_edit), &entry_of(theirs, ours_edit).history[0]}) {
        e->auto_type.default_sequence = "";
        e->quality_check = true;
    }
    group_of(theirs, work).tags = "";
    const auto counts = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->updated, 0u);
    EXPECT_EQ(entry_of(ours, ours_edit).history.size(), 1u);
}

TEST_F(Diverged, CrossedGroupMovesStayATree) {
    const auto a = add_group(base, work, "A");
    ours = base;
    theirs = base;
    // Theirs puts Home under A (later); ours had put Work under Home.
    ASSERT_TRUE(kdbx::move_group(ours.db.root, work, home));
    group_of(ours, work).times.location_changed = at(10);
    ASSERT_TRUE(kdbx::move_group(theirs.db.root, home, a));
    group_of(theirs, home).times.location_changed = at(20);
    const auto counts = vault_sync_merge(ours, theirs.db);
    ASSERT_TRUE(counts) << message(counts.error());
    EXPECT_EQ(kdbx::count_groups(ours.db.root), 5u);
    EXPECT_EQ(kdbx::parent_of_group(ours.db.root, work)->uuid, home);
    EXPECT_EQ(kdbx::parent_of_group(ours.db.root, home)->uuid, ours.db.root.uuid);
}

// The ties of a save's merge (KDBX times count whole seconds): with the same time on both sides
// and different versions, the file's wins only where ours is still what the file held when last
// read or written and the file's is none seen there before. Our own change of that second, a
// stale copy written back, and the merge of a foreign copy (no base) keep ours.
TEST_F(Diverged, TiesGoToTheFilesNewChangeOfWhatWeLeftAlone) {
    const kdbx::Time second = kdbx::now_seconds() - std::chrono::seconds{5};
    const auto renamed = [&](Vault& v, const kdbx::Uuid& group, std::string name, kdbx::Time when) {
        group_of(v, group).name = std::move(name);
        group_of(v, group).times.last_modification = when;
    };
    // What the file held, all of it changed in that second: first `moved` as "v1", then as "v2",
    // and `ours_deleted` deleted for good.
    for (const auto& id : {theirs_edit, ours_edit, theirs_deleted, changed_after_delete}) edit(base, id, "base", second);
    entry_of(base, changed_after_delete).times.location_changed = second;
    renamed(base, home, "Home", second);
    const auto stale = add_entry(base, work, input("e"));
    edit(base, moved, "v1", second);
    Vault older = base;
    edit(base, moved, "v2", second);
    // `stale` as "s1" was never in a file that we read, "s2" is what the file held.
    edit(base, stale, "s1", second);
    const kdbx::Entry unseen_stale = entry_of(base, stale);
    edit(base, stale, "s2", second);
    Vault before_deletion = base;
    delete_for_good(base, ours_deleted, second);
    FileStates states;
    states.file_read(older.db);
    states.file_is_current();  // then base was written
    ours = base;
    states.before_change(ours.db);

    // Another writer, in the same second: its own changes (one of a program that keeps no
    // earlier versions), a deleted entry it had changed (from before the deletion), and a stale
    // `moved` it wrote back (ours no longer holds that version among its earlier ones).
    theirs = base;
    entry_of(ours, moved).history.clear();
    edit(theirs, theirs_edit, "theirs", second);
    edit(theirs, theirs_deleted, "theirs, no history", second);
    entry_of(theirs, theirs_deleted).history.clear();
    edit(theirs, ours_edit, "theirs", second);
    renamed(theirs, home, "Home (theirs)", second);
    // A tie of long ago cannot be a change of the same second as ours: it stays ours.
    renamed(theirs, work, "Work (theirs)", kPast);
    ASSERT_TRUE(kdbx::move_entry(theirs.db.root, changed_after_delete, home));
    entry_of(theirs, changed_after_delete).times.location_changed = second;
    kdbx::Entry revived = entry_of(before_deletion, ours_deleted);
    revived.set("Title", "revived", false);
    revived.times.last_modification = second;
    group_of(theirs, work).entries.push_back(revived);
    theirs.db.deleted_objects.clear();
    entry_of(theirs, moved) = entry_of(older, moved);
    entry_of(theirs, moved).history.clear();  // known as stale only by what the file held
    // A stale copy that keeps earlier versions, none of them ours: not made on ours.
    entry_of(theirs, stale) = unseen_stale;
    entry_of(ours, stale).history.clear();
    // Ours changed one entry in that second too.
    edit(ours, ours_edit, "ours", second);

    Vault foreign_merge = ours;  // the import of a copy: no base, every tie stays ours
    ASSERT_TRUE(vault_sync_merge(foreign_merge, theirs.db));
    EXPECT_EQ(entry_of(foreign_merge, theirs_edit).get("Title"), "base");
    EXPECT_EQ(group_of(foreign_merge, home).name, "Home");
    EXPECT_EQ(kdbx::find_entry(foreign_merge.db.root, ours_deleted), nullptr);

    const auto counts = vault_sync_merge(ours, theirs.db, &states);
    ASSERT_TRUE(counts) << message(counts.error());
    const kdbx::Entry& te = entry_of(ours, theirs_edit);
    EXPECT_EQ(te.get("Title"), "theirs");
    ASSERT_FALSE(te.history.empty());
    EXPECT_EQ(te.history.back().get("Title"), "base");  // ours goes to the history
    EXPECT_EQ(entry_of(ours, theirs_deleted).get("Title"), "theirs, no history");
    EXPECT_EQ(entry_of(ours, ours_edit).get("Title"), "ours");
    const auto& kept = entry_of(ours, ours_edit).history;
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const kdbx::Entry& v) { return v.get("Title") == "theirs"; }));
    EXPECT_EQ(group_of(ours, home).name, "Home (theirs)");
    EXPECT_EQ(group_of(ours, work).name, "Work");
    EXPECT_EQ(kdbx::parent_of_entry(ours.db.root, changed_after_delete)->uuid, home);
    ASSERT_NE(kdbx::find_entry(ours.db.root, ours_deleted), nullptr);
    EXPECT_EQ(entry_of(ours, ours_deleted).get("Title"), "revived");
    EXPECT_FALSE(has_record(ours, ours_deleted));
    EXPECT_EQ(entry_of(ours, moved).get("Title"), "v2");  // the stale copies do not revert them
    EXPECT_EQ(entry_of(ours, stale).get("Title"), "s2");

    // Until the states are known again (after a change they did not see), only a version built
    // on ours (ours among its earlier versions) takes a tie.
    FileStates unseen;
    unseen.file_is_current();
    unseen.before_merge(base.db, true);
    Vault blind = base;
    ASSERT_TRUE(vault_sync_merge(blind, theirs.db, &unseen));
    EXPECT_EQ(entry_of(blind, theirs_edit).get("Title"), "theirs");
    EXPECT_EQ(entry_of(blind, theirs_deleted).get("Title"), "base");
    EXPECT_EQ(group_of(blind, home).name, "Home");
}

TEST(SyncMerge, RefusalsLeaveTheVaultAsItWas) {
    Vault ours = vault_create_new("Root", KdfParams{});
    add_entry(ours, ours.db.root.uuid, input("mine"));
    Vault stranger = vault_create_new("Other", KdfParams{});
    for (bool pt : {false, true}) {
        test::LanguageGuard lang(pt);
        const auto r = vault_sync_merge(ours, stranger.db);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), pt ? "os cofres não puderam ser fundidos: o ficheiro não é uma cópia deste cofre"
                                         : "the vaults could not be merged: the file is not a copy of this vault");
    }
    // A copy that holds one UUID twice cannot be merged.
    Vault broken = ours;
    broken.db.root.groups[0].entries.push_back(broken.db.root.entries[0]);
    broken.db.root.entries[0].set("Title", "changed", false);
    broken.db.root.entries[0].times.last_modification = kdbx::now_seconds() + std::chrono::seconds{60};
    for (bool pt : {false, true}) {
        test::LanguageGuard lang(pt);
        const auto r = vault_sync_merge(ours, broken.db);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), pt ? "os cofres não puderam ser fundidos: erro interno ao fundir"
                                         : "the vaults could not be merged: internal merge error");
    }
    EXPECT_EQ(kdbx::count_entries(ours.db.root), 1u);
    EXPECT_EQ(ours.db.root.entries[0].get("Title"), "mine");
}

TEST(ImportAsCopy, NewGroupNewIdentifiersNoBin) {
    Vault ours = vault_create_new("Root", KdfParams{});
    Vault empty = vault_create_new("Empty", KdfParams{});
    const auto none = import_as_copy(ours, empty.db, "Imported");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->entries + none->groups + none->attachments, 0u);
    EXPECT_EQ(ours.db.root.groups.size(), 2u);

    Vault other = vault_create_new("Other", KdfParams{});
    EntryInput in = input("b top", "u");
    in.password = "pw";
    in.custom_fields = {{"PIN", "1", true}};
    const auto top = add_entry(other, other.db.root.uuid, in);
    ASSERT_TRUE(attachment_set(other, top, "y", kdbx::SecureBytes{'y'}));
    ASSERT_TRUE(attachment_set(other, top, "x", kdbx::SecureBytes{'x'}));
    add_entry(other, other.db.root.uuid, input("a top"));
    const auto sub = add_group(other, other.db.root.uuid, "Sub");
    add_entry(other, add_group(other, sub, "Deeper"), input("deep"));
    add_entry(other, *recycle_bin_find(other.db), input("binned"));

    const auto counts = import_as_copy(ours, other.db, "Imported 2");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->entries, 3u);
    EXPECT_EQ(counts->groups, 2u);
    EXPECT_EQ(counts->attachments, 2u);
    const kdbx::Group& g = group_of(ours, counts->group);
    EXPECT_EQ(g.name, "Imported 2");
    ASSERT_EQ(g.entries.size(), 2u);
    EXPECT_EQ(g.entries[0].get("Title"), "a top");  // entry order
    const kdbx::Entry& copied = g.entries[1];
    EXPECT_NE(copied.uuid, top);
    EXPECT_EQ(copied.get("Password"), "pw");
    EXPECT_TRUE(copied.field("PIN")->protect);
    EXPECT_EQ(copied.history.size(), 2u);
    EXPECT_EQ(*attachment_get(ours, copied.uuid, "x"), kdbx::SecureBytes{'x'});
    ASSERT_EQ(g.groups.size(), 1u);
    EXPECT_EQ(g.groups[0].groups[0].entries[0].get("Title"), "deep");
    EXPECT_EQ(kdbx::count_entries(ours.db.root), 3u);  // "binned" stayed behind
}

}  // namespace
}  // namespace core
