// The document written here, imported by keepassxc-cli and exported again by it, reads back
// with what was written: the peer understands our document and we understand the peer's.
#include "kdbx/xml.h"
#include "tests/support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kdbx {
namespace {

namespace fs = std::filesystem;

Time at(std::int64_t unix_seconds) { return Time{std::chrono::seconds{unix_seconds}}; }

// The shell returns a nonzero status when the program is not found, so a machine without it skips
// the test instead of failing it.
bool have_keepassxc() { return std::system("keepassxc-cli --version >/dev/null 2>&1") == 0; }

// The UUIDs are random on each call, so the test must compare against the one model it wrote, not
// against a second call.
Database peer_model() {
    Database db;
    db.meta.generator = "test";
    db.meta.database_name = "Peer & <check>";
    db.meta.database_description = "described";
    db.meta.history_max_items = 7;
    db.meta.history_max_size = 123456;
    db.meta.recycle_bin_enabled = true;
    db.meta.recycle_bin_uuid = Uuid::random();

    Group& root = db.root;
    root.uuid = Uuid::random();
    root.name = "Root";
    root.times = Times::fresh();
    Group& work = root.groups.emplace_back();
    work.uuid = Uuid::random();
    work.name = "Work";
    work.notes = "group notes";
    work.icon = 12;
    // Set to false here while enable_auto_type stays unset; the test checks that an explicit false
    // and an unset value both survive the trip.
    work.enable_searching = false;
    work.times.creation = at(1500000000);
    work.times.last_modification = at(1500000001);

    Entry& e = work.entries.emplace_back();
    e.uuid = Uuid::random();
    e.icon = 3;
    e.tags = "one;two";
    e.override_url = "cmd://open";
    e.times.creation = at(1600000000);
    e.times.last_modification = at(1600000100);
    e.times.expiry = at(1900000000);
    e.times.expires = true;
    // Markup characters and a non-ASCII letter make the title depend on correct escaping and
    // encoding on both sides.
    e.set("Title", "Mail <&> ü", false);
    e.set("UserName", "alice", false);
    e.set("Password", "hunter2", false);  // the peer's XML import has no inner stream
    e.set("Custom", "  spaced  ", false);
    e.auto_type.associations = {{"Mail - *", "{PASSWORD}{ENTER}"}};
    // Copied before anything is pushed to the history, so the old version has no history of its
    // own. It keeps the entry's UUID and differs in its password and modification time.
    Entry old = e;
    old.set("Password", "hunter1", false);
    old.times.last_modification = at(1600000050);
    e.history.push_back(old);

    // Adding a second group may move the first one in memory, so the references work and e must
    // not be used from here on.
    Group& bin = root.groups.emplace_back();
    // The same UUID that the metadata names, so the recycle bin setting points at a group that
    // exists.
    bin.uuid = *db.meta.recycle_bin_uuid;
    bin.name = "Recycle Bin";

    db.deleted_objects.push_back({Uuid::random(), at(1650000000)});
    return db;
}

TEST(XmlPeer, KeepassxcReadsAndWritesOurDocument) {
    if (!have_keepassxc()) GTEST_SKIP() << "keepassxc-cli not installed";
    const test_support::TempDir tmp;
    const fs::path& dir = tmp.path;

    const Database db = peer_model();
    auto none = make_inner_stream(InnerCipher::None, {});
    auto xml = write_xml(db, *none);
    ASSERT_TRUE(xml);
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before the shell command reads it.
    std::ofstream(dir / "ours.xml", std::ios::binary).write(reinterpret_cast<const char*>(xml->data()),
                                                             static_cast<std::streamsize>(xml->size()));

    // The steps are joined by &&, so a failure in any of them gives a nonzero status. Import reads
    // the new password twice, the second time to confirm it, and export reads it once. The doubled
    // backslashes leave the line breaks for the shell's printf to produce.
    const std::string run = fmt::format(
        "cd '{0}' && printf 'pw\\npw\\n' | keepassxc-cli import -q -t 100 -p ours.xml peer.kdbx 2>/dev/null && "
        "printf 'pw\\n' | keepassxc-cli export -q -f xml peer.kdbx > theirs.xml 2>/dev/null",
        dir.string());
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::ifstream in(dir / "theirs.xml", std::ios::binary);
    const std::string theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Database back;
    XmlReadOptions options;
    options.major = 3;  // the peer's export may use either time form
    // The stream used for writing can serve again because it has no cipher; a keyed one would have
    // to start from its beginning to match.
    auto r = read_xml({reinterpret_cast<const std::uint8_t*>(theirs.data()), theirs.size()}, *none, options, back);
    ASSERT_TRUE(r) << r.error().detail;

    EXPECT_EQ(back.meta.database_name, db.meta.database_name);
    EXPECT_EQ(back.meta.database_description, db.meta.database_description);
    EXPECT_EQ(back.meta.history_max_items, 7);
    EXPECT_EQ(back.meta.history_max_size, 123456);
    EXPECT_EQ(back.meta.recycle_bin_uuid, db.meta.recycle_bin_uuid);
    EXPECT_EQ(back.root.uuid, db.root.uuid);
    // A fatal check, since the next line indexes the groups and a plain expectation would carry on
    // past a missing one. The sizes of the entries, associations, history and deleted objects are
    // guarded in the same way.
    ASSERT_EQ(back.root.groups.size(), 2u);
    const Group& work = back.root.groups[0];
    EXPECT_EQ(work.uuid, db.root.groups[0].uuid);
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(work.notes, "group notes");
    EXPECT_EQ(work.icon, 12);
    EXPECT_EQ(work.enable_searching, false);
    EXPECT_FALSE(work.enable_auto_type.has_value());
    EXPECT_EQ(work.times.creation, at(1500000000));
    ASSERT_EQ(work.entries.size(), 1u);
    const Entry& e = work.entries[0];
    const Entry& want = db.root.groups[0].entries[0];
    EXPECT_EQ(e.uuid, want.uuid);
    EXPECT_EQ(e.icon, 3);
    std::string tags = e.tags;
    std::replace(tags.begin(), tags.end(), ',', ';');  // the peer writes either separator
    EXPECT_EQ(tags, "one;two");
    EXPECT_EQ(e.override_url, "cmd://open");
    EXPECT_EQ(e.times.creation, at(1600000000));
    EXPECT_EQ(e.times.last_modification, at(1600000100));
    EXPECT_EQ(e.times.expiry, at(1900000000));
    EXPECT_TRUE(e.times.expires);
    // Compared with the model that was written, so the spaces around the Custom value must come
    // back untrimmed.
    for (const char* key : {"Title", "UserName", "Password", "Custom"}) EXPECT_EQ(e.get(key), want.get(key)) << key;
    ASSERT_EQ(e.auto_type.associations.size(), 1u);
    EXPECT_EQ(e.auto_type.associations[0].window, "Mail - *");
    EXPECT_EQ(e.auto_type.associations[0].sequence, "{PASSWORD}{ENTER}");
    ASSERT_EQ(e.history.size(), 1u);
    EXPECT_EQ(e.history[0].get("Password"), "hunter1");
    EXPECT_EQ(e.history[0].times.last_modification, at(1600000050));
    ASSERT_EQ(back.deleted_objects.size(), 1u);
    EXPECT_EQ(back.deleted_objects[0].uuid, db.deleted_objects[0].uuid);
    EXPECT_EQ(back.deleted_objects[0].deletion_time, at(1650000000));
}

}  // namespace
}  // namespace kdbx
