/*
 * Checks how earlier versions of an entry are trimmed, listed and restored. Versions are stored
 * oldest first, but entry_history_list and the index given to entry_restore_version count from the
 * newest, so index 0 is the back of the stored history. Trimming removes from the old end and also
 * drops attachments that nothing refers to any more. Restoring goes the way of an edit: the
 * present state becomes the newest version before the old one takes its place.
 */
#include "core/attachments.h"
#include "core/history.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace core {
namespace {

using test::add_entry;
using test::entry_of;
using test::input;
using test::kPast;
using test::message;

// A version whose size (key "N" plus value) is `size` bytes, dated `age` seconds after kPast.
kdbx::Entry version_of(std::size_t size, int age) {
    kdbx::Entry v;
    v.uuid = kdbx::Uuid::random();
    // The key takes one byte, so size 10 means a value of nine characters. Size 0 needs the check
    // because size - 1 would wrap around to a huge length.
    if (size > 0) v.set("N", std::string(size - 1, 'x'), false);
    v.times.last_modification = kPast + std::chrono::seconds{age};
    return v;
}

TEST(HistoryMaintain, Limits) {
    struct Case {
        const char* name;
        // An unset limit means the default, which is ten for the items; -1 means no limit, and 0
        // keeps nothing.
        std::optional<std::int32_t> max_items;
        std::optional<std::int64_t> max_size;
        std::vector<std::size_t> sizes;  // newest first
        std::size_t kept;
    };
    // Versions are taken from the newest on, until the next one would pass a limit. With 100
    // bytes, {60, 50} keeps one because 110 is too much, and {60, 40} keeps both. {101, 1} keeps
    // none: once the newest fails, an older one is not taken even if it would fit.
    const std::vector<Case> cases = {
        {"defaults keep ten", std::nullopt, std::nullopt, std::vector<std::size_t>(12, 10), 10},
        {"no item limit", -1, -1, std::vector<std::size_t>(30, 10), 30},
        {"item limit zero", 0, -1, {10, 10}, 0},
        {"over the size limit", -1, 100, {60, 50}, 1},
        {"exactly the size limit", -1, 100, {60, 40}, 2},
        {"newest alone too large", 10, 100, {101, 1}, 0},
        {"size zero", -1, 0, {1}, 0},
        {"size never keeps more than the item limit", 2, 35, {10, 10, 10, 10, 10}, 2},
        {"the earlier of both limits", 3, 25, {10, 10, 10, 10}, 2},
    };
    for (const auto& c : cases) {
        Vault v = test::bare_vault();
        v.db.meta.history_max_items = c.max_items;
        v.db.meta.history_max_size = c.max_size;
        const auto id = add_entry(v, v.db.root.uuid, input("t"));
        auto& history = entry_of(v, id).history;
        // Stored oldest first: the last size given is the oldest version.
        for (std::size_t i = c.sizes.size(); i-- > 0;)
            history.push_back(version_of(c.sizes[i], static_cast<int>(c.sizes.size() - i)));
        // For sizes {60, 50} the loop stores the 50 dated kPast + 1 and then the 60 dated kPast +
        // 2, so the newest is at the back. Its time is noted before trimming to recognise it
        // afterwards.
        const auto newest = history.back().times.last_modification;
        EXPECT_EQ(history_maintain(v), c.sizes.size() - c.kept) << c.name;
        EXPECT_EQ(entry_of(v, id).history.size(), c.kept) << c.name;
        if (c.kept > 0) {
            EXPECT_EQ(entry_of(v, id).history.back().times.last_modification, newest) << c.name;
        }
    }
}

TEST(HistoryMaintain, TrimsEntriesInTheBinAndReleasesUnusedAttachments) {
    Vault v = vault_create_new("Root", KdfParams{});
    v.db.meta.history_max_items = 1;
    const auto id = add_entry(v, *recycle_bin_find(v.db), input("t"));
    for (auto name : {"a", "b", "c"})
        ASSERT_TRUE(attachment_set(v, id, name, kdbx::SecureBytes(name, name + 1)));
    ASSERT_TRUE(attachment_delete(v, id, "a"));
    ASSERT_TRUE(attachment_delete(v, id, "b"));
    // The entry now has just "c", but its earlier versions still refer to "a" and "b", so all
    // three contents stay. The five changes stored five versions; trimming to one removes four.
    EXPECT_EQ(v.db.binaries.size(), 3u);
    EXPECT_EQ(history_maintain(v), 4u);
    // The kept version still refers to "b"; "a" is no longer used by anyone.
    EXPECT_EQ(v.db.binaries.size(), 2u);
    EXPECT_EQ(*attachment_get(v, id, "c"), kdbx::SecureBytes({'c'}));
    const kdbx::Entry& version = entry_of(v, id).history.at(0);
    ASSERT_EQ(version.binaries.size(), 2u);
    // Each attachment's content is its own name, so this shows that the references still lead to
    // the right data after the pool has shrunk.
    for (const auto& ref : version.binaries)
        EXPECT_EQ(v.db.binaries.at(ref.ref).data, kdbx::SecureBytes(ref.key.begin(), ref.key.end()));
}

TEST(HistoryRestore, ListsNewestFirstAndRestoresThroughTheUpdate) {
    Vault v = test::bare_vault();
    EntryInput in = input("t");
    in.password = "old";
    const auto id = add_entry(v, v.db.root.uuid, in);
    in.password = "new";
    ASSERT_TRUE(entry_update(v, id, in));
    in.title = "t2";
    ASSERT_TRUE(entry_update(v, id, in));

    auto list = entry_history_list(v, id);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].view.password.view(), "new");
    EXPECT_EQ((*list)[1].view.password.view(), "old");

    // Restoring the newest version brings back its title and keeps the present state as newest.
    ASSERT_TRUE(entry_restore_version(v, id, 0));
    EXPECT_EQ(entry_of(v, id).get("Title"), "t");
    // The first list was made before the restore, so it is read again: t2/new is now in front of
    // t/new and t/old.
    list = entry_history_list(v, id);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].view.title, "t2");

    // Restoring a version equal to the present changes nothing.
    entry_of(v, id).times.last_modification = kPast;
    ASSERT_TRUE(entry_restore_version(v, id, 1));
    EXPECT_EQ(entry_of(v, id).history.size(), 3u);
    EXPECT_EQ(entry_of(v, id).times.last_modification, kPast);

    for (bool pt : {false, true}) {
        test::LanguageGuard lang(pt);
        // With three versions the valid indexes are 0 to 2, so 3 is the first one out of range.
        const auto r = entry_restore_version(v, id, 3);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), pt ? "operação inválida: versão inexistente" : "invalid operation: version not found");
    }
    EXPECT_EQ(entry_of(v, id).history.size(), 3u);
    EXPECT_EQ(entry_restore_version(v, kdbx::Uuid::random(), 0).error().kind, ErrorKind::EntryNotFound);
    // An entry that was never edited gives an empty list and not an error.
    EXPECT_TRUE(entry_history_list(v, add_entry(v, v.db.root.uuid, input("n")))->empty());
}

TEST(HistoryRestore, PasswordOnlyEditComesBack) {
    Vault v = test::bare_vault();
    EntryInput in = input("t");
    in.password = "first";
    const auto id = add_entry(v, v.db.root.uuid, in);
    in.password = "second";
    ASSERT_TRUE(entry_update(v, id, in));
    ASSERT_TRUE(entry_restore_version(v, id, 0));
    // The two states differ in the password alone, which must be enough for the restore not to
    // treat them as equal and do nothing.
    EXPECT_EQ(entry_of(v, id).get("Password"), "first");
    EXPECT_EQ(entry_history_list(v, id)->at(0).view.password.view(), "second");
}

}  // namespace
}  // namespace core
