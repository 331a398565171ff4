// Vault operations seen by another KDBX program: what we edit, move and delete shows the same in
// keepassxc-cli, and a copy that keepassxc-cli changed merges into ours. Skipped when
// keepassxc-cli is not installed.
#include "core/attachments.h"
#include "core/history.h"
#include "core/merge.h"
#include "core/tests/temp_files.h"
#include "fixture.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace core {
namespace {

namespace fs = std::filesystem;
using test::add_entry;
using test::add_group;
using test::date_everything;
using test::entry_of;
using test::input;

constexpr const char* kPassword = "peer-pw";

using test_support::ProgramOutput;
using test_support::run_program;

bool have_keepassxc() { return run_program({"keepassxc-cli", "--version"}, "").status == 0; }

ProgramOutput cli(std::vector<std::string> args) {
    args.insert(args.begin(), "keepassxc-cli");
    return run_program(args, std::string(kPassword) + "\n");
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

using TempDir = core::test::TempDir;

class PeerOps : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_keepassxc()) GTEST_SKIP() << "keepassxc-cli is not installed";
        v = vault_create_new("Peers", KdfParams{1 << 20, 2, 1});
        work = add_group(v, v.db.root.uuid, "Work");
        home = add_group(v, v.db.root.uuid, "Home");
        EntryInput form = input("Mail", "ana");
        form.password = "pw-one";
        form.url = "https://mail.example";
        form.custom_fields = {{"PIN", "4321", true}};
        mail = add_entry(v, work, form);
        form.title = "Mail 2";
        ASSERT_TRUE(entry_update(v, mail, form));
        ASSERT_TRUE(attachment_set(v, mail, "note.txt", kdbx::SecureBytes{'h', 'e', 'l', 'l', 'o'}));
        bank = add_entry(v, work, input("Bank", "bob"));
        ASSERT_TRUE(entry_move_to_group(v, bank, home));
        old = add_entry(v, home, input("Old"));
        ASSERT_EQ(entry_discard(v, old), false);
        gone = add_entry(v, home, input("Gone"));
        ASSERT_EQ(entry_discard(v, gone), false);
        ASSERT_EQ(entry_discard(v, gone), true);
        const auto temp = add_group(v, work, "Temp");
        add_entry(v, temp, input("In temp"));
        ASSERT_EQ(group_discard(v, temp), false);
        history_maintain(v);
        file = dir.path / "ours.kdbx";
        ASSERT_TRUE(vault_save_to_path(v.db, file, credentials_from_password(kPassword)));
    }

    TempDir dir;
    Vault v;
    fs::path file;
    kdbx::Uuid work, home, mail, bank, old, gone;
};

TEST_F(PeerOps, OurChangesShowInTheOtherProgram) {
    const ProgramOutput ls = cli({"ls", "-R", "-f", file.string()});
    ASSERT_EQ(ls.status, 0) << ls.out;
    // Bank moved to Home; Old and the group Temp are in the bin; Gone is gone for good.
    EXPECT_EQ(ls.out,
              "Recycle Bin/\nRecycle Bin/Old\nRecycle Bin/Temp/\nRecycle Bin/Temp/In temp\n"
              "Work/\nWork/Mail 2\nHome/\nHome/Bank\n");

    const ProgramOutput show = cli({"show", "-s", "-a", "Password", "-a", "UserName", "-a", "PIN", file.string(), "Work/Mail 2"});
    ASSERT_EQ(show.status, 0) << show.out;
    EXPECT_EQ(show.out, "pw-one\nana\n4321\n");

    const fs::path exported = dir.path / "note.out";
    const ProgramOutput att = cli({"attachment-export", file.string(), "Work/Mail 2", "note.txt", exported.string()});
    ASSERT_EQ(att.status, 0) << att.out;
    EXPECT_EQ(read_file(exported), "hello");
}

TEST_F(PeerOps, CopyChangedByTheOtherProgramMergesIntoOurs) {
    // Ours was read from the file; both copies start from it, dated in the past.
    date_everything(v);
    ASSERT_TRUE(vault_save_to_path(v.db, file, credentials_from_password(kPassword)));
    const fs::path theirs = dir.path / "theirs.kdbx";
    fs::copy_file(file, theirs);
    ASSERT_EQ(cli({"edit", "-t", "Mail 3", theirs.string(), "Work/Mail 2"}).status, 0);
    ASSERT_EQ(cli({"add", "-u", "carol", theirs.string(), "Work/New"}).status, 0);
    {
        std::ofstream(dir.path / "scan.pdf", std::ios::binary) << "scan bytes";
    }
    ASSERT_EQ(cli({"attachment-import", theirs.string(), "Work/New", "scan.pdf", (dir.path / "scan.pdf").string()})
                  .status,
              0);
    ASSERT_EQ(cli({"mkdir", theirs.string(), "Extra"}).status, 0);
    ASSERT_EQ(cli({"mv", theirs.string(), "Home/Bank", "Extra"}).status, 0);
    ASSERT_EQ(cli({"rm", theirs.string(), "Recycle Bin/Old"}).status, 0);  // for good: it was in the bin

    // Meanwhile ours renames its own entry.
    EntryInput renamed = *entry_view(v, bank);
    renamed.username = "bob2";
    ASSERT_TRUE(entry_update(v, bank, renamed));

    auto other = vault_open_path(theirs, credentials_from_password(kPassword));
    ASSERT_TRUE(other) << test::message(other.error());
    const auto counts = vault_sync_merge(v, other->db);
    ASSERT_TRUE(counts) << test::message(counts.error());
    EXPECT_EQ(counts->created, 2u);  // the entry New and the group Extra
    EXPECT_EQ(counts->moved, 1u);    // Bank into Extra
    // Mail, and whatever the other program touched besides (it dates the groups it changes).
    EXPECT_GE(counts->updated, 1u);
    EXPECT_EQ(counts->deleted, 1u);  // Old
    EXPECT_EQ(kdbx::find_entry(v.db.root, old), nullptr);
    EXPECT_EQ(entry_of(v, mail).get("Title"), "Mail 3");
    EXPECT_EQ(entry_of(v, mail).get("Password"), "pw-one");
    // Our two versions, which the other program wrote back as it read them, are kept once; its
    // own version of our former state joins them.
    EXPECT_EQ(entry_of(v, mail).history.size(), 3u);
    EXPECT_EQ(entry_of(v, bank).get("UserName"), "bob2");
    EXPECT_EQ(kdbx::parent_of_entry(v.db.root, bank)->name, "Extra");
    EXPECT_EQ(kdbx::find_entry(v.db.root, gone), nullptr);
    const kdbx::Group& work_group = test::group_of(v, work);
    const auto added = std::find_if(work_group.entries.begin(), work_group.entries.end(),
                                    [](const kdbx::Entry& e) { return e.get("Title") == "New"; });
    ASSERT_NE(added, work_group.entries.end());
    EXPECT_EQ(added->get("UserName"), "carol");
    const auto scan = attachment_get(v, added->uuid, "scan.pdf");
    ASSERT_TRUE(scan);
    EXPECT_EQ(std::string(scan->begin(), scan->end()), "scan bytes");

    // The merged vault reads back the same in the other program.
    ASSERT_TRUE(vault_save_to_path(v.db, file, credentials_from_password(kPassword)));
    const ProgramOutput ls = cli({"ls", "-R", "-f", file.string()});
    ASSERT_EQ(ls.status, 0);
    EXPECT_EQ(ls.out,
              "Recycle Bin/\nRecycle Bin/Temp/\nRecycle Bin/Temp/In temp\n"
              "Work/\nWork/Mail 3\nWork/New\nHome/\nHome/[empty]\nExtra/\nExtra/Bank\n");
    const ProgramOutput show = cli({"show", "-a", "UserName", file.string(), "Extra/Bank"});
    EXPECT_EQ(show.out, "bob2\n");
    const fs::path exported = dir.path / "scan.out";
    ASSERT_EQ(cli({"attachment-export", file.string(), "Work/New", "scan.pdf", exported.string()}).status, 0);
    EXPECT_EQ(read_file(exported), "scan bytes");
    ASSERT_EQ(cli({"attachment-export", file.string(), "Work/Mail 3", "note.txt", exported.string()}).status, 0);
    EXPECT_EQ(read_file(exported), "hello");
}

// A file from elsewhere may carry no modification time: it stays absent through our save, and
// the other program still reads the file, and changes and writes it.
TEST_F(PeerOps, MissingModificationTimeStaysAbsent) {
    entry_of(v, bank).times.last_modification.reset();
    ASSERT_TRUE(vault_save_to_path(v.db, file, credentials_from_password(kPassword)));
    auto back = vault_open_path(file, credentials_from_password(kPassword));
    ASSERT_TRUE(back) << test::message(back.error());
    EXPECT_FALSE(entry_summary(*back, bank).modified.has_value());
    EXPECT_TRUE(entry_summary(*back, mail).modified.has_value());

    EXPECT_EQ(cli({"show", "-a", "UserName", file.string(), "Home/Bank"}).out, "bob\n");
    ASSERT_EQ(cli({"edit", "-t", "Mail 3", file.string(), "Work/Mail 2"}).status, 0);
    back = vault_open_path(file, credentials_from_password(kPassword));
    ASSERT_TRUE(back) << test::message(back.error());
    EXPECT_EQ(entry_of(*back, mail).get("Title"), "Mail 3");
    EXPECT_EQ(entry_summary(*back, bank).username, "bob");
}

}  // namespace
}  // namespace core
