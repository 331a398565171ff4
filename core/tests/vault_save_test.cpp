// Saving under outside change: the derived key kept between writes, the check of the file
// before the rename, the backup, the folder's lock, owner and group, and leftovers of
// interrupted saves.
#include "core/files.h"
#include "core/saving.h"
#include "core/tests/temp_files.h"
#include "core/vault_file.h"
#include "core/vault_save.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace core::test {
namespace {
namespace fs = std::filesystem;

std::string message(const CoreError& e) { return core_error_display(e); }

Vault quick_vault(std::string_view name = "Vault") { return vault_create_new(name, KdfParams{1 << 20, 1, 1}); }


struct Seeds {
    kdbx::Bytes kdf, master, iv;
};

Seeds seeds_of(std::span<const std::uint8_t> file) {
    auto h = kdbx::read_header(file);
    EXPECT_TRUE(h);
    auto params = kdbx::kdf_from_dictionary(h->kdf_parameters);
    EXPECT_TRUE(params);
    return {params->seed, h->master_seed, h->encryption_iv};
}


TEST(DerivedKey, KeptWhileCredentialsAndKdfStayTheSame) {
    const Credentials pw = credentials_from_password("pw");
    Vault created = quick_vault();
    auto first = vault_to_bytes(created, pw);
    ASSERT_TRUE(first);
    auto opened = vault_open_bytes(*first, pw);
    ASSERT_TRUE(opened);

    struct Case {
        const char* what;
        std::function<void(Vault&, Credentials&)> change;
        bool same_kdf_seed;
    } cases[] = {
        {"nothing changed", [](Vault&, Credentials&) {}, true},
        {"an entry title", [](Vault& v, Credentials&) { v.db.meta.database_name = "Other"; }, true},
        {"another password", [](Vault&, Credentials& c) { c = credentials_from_password("pw2"); }, false},
        {"a key file added",
         [](Vault&, Credentials& c) { credentials_set_key_file(c, bytes_of("some key file bytes")); }, false},
        {"more iterations", [](Vault& v, Credentials&) { v.db.format.kdf.iterations = 2; }, false},
        {"strengthened", [](Vault& v, Credentials&) { vault_use_standard_kdf(v); v.db.format.kdf.memory = 1 << 20; },
         false},
    };
    for (const auto& c : cases) {
        Vault v = *opened;
        Credentials key = pw;
        c.change(v, key);
        auto written = vault_to_bytes(v, key);
        ASSERT_TRUE(written) << c.what;
        const Seeds before = seeds_of(*first), after = seeds_of(*written);
        EXPECT_EQ(after.kdf == before.kdf, c.same_kdf_seed) << c.what;
        EXPECT_NE(after.master, before.master) << c.what;
        EXPECT_NE(after.iv, before.iv) << c.what;
        auto back = vault_open_bytes(*written, key);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(back->db.meta.database_name, v.db.meta.database_name) << c.what;
        // The key kept is the one the written file needs.
        auto again = vault_to_bytes(v, key);
        ASSERT_TRUE(again);
        EXPECT_EQ(seeds_of(*again).kdf, after.kdf) << c.what;
    }
    // A wrong password neither opens nor uses the kept key.
    EXPECT_EQ(vault_open_bytes(*first, credentials_from_password("wrong"), &opened->derived_key).error().kind,
              ErrorKind::WrongCredentials);
}

// Saves with the exchange of names and, as file systems without one do, without it.
class VaultSaveBothWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { detail::set_exchange_enabled(GetParam()); }
    void TearDown() override { detail::set_exchange_enabled(true); }
};
INSTANTIATE_TEST_SUITE_P(Exchange, VaultSaveBothWays, ::testing::Bool());

// Each way another program may change the file between our read and our rename.
TEST_P(VaultSaveBothWays, AnOutsideChangeBeforeTheRenameIsNotOverwritten) {
    struct Case {
        const char* what;
        bool exists_before;
        std::function<void(const fs::path&)> change;
        std::optional<std::string> left;  // the file's content afterwards; none: no file
    } cases[] = {
        {"replaced by a rename", true,
         [](const fs::path& p) {
             std::ofstream(p.string() + ".new") << "theirs";
             fs::rename(p.string() + ".new", p);
         },
         "theirs"},
        {"rewritten in place, same size", true, [](const fs::path& p) { std::ofstream(p) << "THEIRS"; }, "THEIRS"},
        {"deleted", true, [](const fs::path& p) { fs::remove(p); }, std::nullopt},
        {"created", false, [](const fs::path& p) { std::ofstream(p) << "theirs"; }, "theirs"},
    };
    // Right after our read, and at the worst moment: right before the new file takes its place.
    for (const bool at_replace : {false, true})
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path target = dir.path / "v.kdbx";
        if (c.exists_before) std::ofstream(target) << "before";
        auto save = VaultSave::begin(target);
        ASSERT_TRUE(save) << c.what;
        ASSERT_TRUE(save->read()) << c.what;
        if (at_replace) {
            detail::set_before_replace([&] {
                c.change(target);
                detail::set_before_replace(nullptr);
            });
        } else {
            c.change(target);
        }
        auto written = save->commit(bytes_of("ours"));
        ASSERT_TRUE(written) << c.what << " " << message(written.error());
        EXPECT_FALSE(*written) << c.what;
        if (c.left) {
            EXPECT_EQ(read_text(target), *c.left) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(target)) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir.path / "v.kdbx.bak")) << c.what;
        // Read again, the same save goes through.
        ASSERT_TRUE(save->read());
        auto retried = save->commit(bytes_of("ours"));
        ASSERT_TRUE(retried && *retried) << c.what;
        EXPECT_EQ(read_text(target), "ours") << c.what;
        EXPECT_EQ(*retried, sha256_of(bytes_of("ours")));
        const auto names = names_in(dir.path);
        EXPECT_EQ(names.size(), c.left ? 2u : 1u) << c.what;  // the file and its backup, nothing else
    }
}

TEST_P(VaultSaveBothWays, BackupReplacesAPlantedLinkAndKeepsTheOldFileWhole) {
    TempDir dir;
    const fs::path target = dir.path / "v.kdbx";
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    std::ofstream(dir.path / "victim") << "victim";
    ::chmod((dir.path / "victim").c_str(), 0666);
    fs::create_symlink("victim", dir.path / "v.kdbx.bak");
    auto written = vault_write_bytes(bytes_of("new"), target);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::is_symlink(dir.path / "v.kdbx.bak"));
    EXPECT_EQ(read_text(dir.path / "v.kdbx.bak"), "old");
    EXPECT_EQ(read_text(dir.path / "victim"), "victim");
    struct stat st {};
    ::stat((dir.path / "victim").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A backup that cannot be made (a folder holds its name) fails the save, and the file stays.
    fs::rename(dir.path / "v.kdbx.bak", dir.path / "moved");
    fs::create_directory(dir.path / "v.kdbx.bak");
    auto refused = vault_write_bytes(bytes_of("refused"), target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Io);
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"moved", "v.kdbx", "v.kdbx.bak", "victim"}));
    fs::remove(dir.path / "v.kdbx.bak");
    fs::remove(dir.path / "moved");

    // A backup that is the current file itself (a save killed between its backup and its
    // rename) is replaced without leaving a second name behind.
    fs::remove(dir.path / "v.kdbx.bak");
    fs::create_hard_link(target, dir.path / "v.kdbx.bak");
    ASSERT_TRUE(vault_write_bytes(bytes_of("newer"), target));
    EXPECT_EQ(read_text(dir.path / "v.kdbx.bak"), "new");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"v.kdbx", "v.kdbx.bak", "victim"}));

    // The copy used where hard links are refused does the same.
    fs::remove(dir.path / "v.kdbx.bak");
    fs::create_symlink("victim", dir.path / "v.kdbx.bak");
    Fd folder{::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY)};
    ASSERT_FALSE(detail::copy_backup(folder.get(), "v.kdbx", "v.kdbx.bak", bytes_of("copied"), 0640));
    EXPECT_FALSE(fs::is_symlink(dir.path / "v.kdbx.bak"));
    EXPECT_EQ(read_text(dir.path / "v.kdbx.bak"), "copied");
    EXPECT_EQ(read_text(dir.path / "victim"), "victim");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"v.kdbx", "v.kdbx.bak", "victim"}));
}

TEST(VaultSave, StaleTemporaryFilesGoOnTheNextSaveOnly) {
    TempDir dir;
    const fs::path target = dir.path / "v.kdbx";
    const Credentials pw = credentials_from_password("pw");
    ASSERT_TRUE(vault_save_to_path(quick_vault().db, target, pw));
    const std::vector<std::string> stale = {".v.kdbx.0123456789ab.tmp", ".v.kdbx.ba9876543210.tmp"};
    const std::vector<std::string> kept = {".other.kdbx.0123456789ab.tmp", ".v.kdbx.tmp", "v.kdbx.0123456789ab.tmp"};
    for (const auto& n : stale) std::ofstream(dir.path / n) << "left by a killed save";
    for (const auto& n : kept) std::ofstream(dir.path / n) << "not ours";
    ASSERT_TRUE(vault_open_path(target, pw));  // opening changes nothing on disk
    for (const auto& n : stale) EXPECT_TRUE(fs::exists(dir.path / n)) << n;
    ASSERT_TRUE(vault_save_to_path(quick_vault().db, target, pw));
    for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir.path / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir.path / n)) << n;
}

TEST(VaultSave, SavesOfOneFolderWaitForEachOtherAndLeaveNoLockBehind) {
    TempDir dir;
    const fs::path target = dir.path / "v.kdbx";
    auto first = VaultSave::begin(target);
    ASSERT_TRUE(first);
    std::atomic<bool> second_started = false, first_done = false, overlapped = false;
    std::thread other([&] {
        second_started = true;
        auto second = VaultSave::begin(dir.path / "v.kdbx");
        if (!first_done) overlapped = true;
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->commit(bytes_of("second")));
    });
    while (!second_started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(first->commit(bytes_of("first")));
    first_done = true;
    first = std::unexpected(CoreError::of(ErrorKind::Io));  // drops the save and its lock
    other.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"v.kdbx", "v.kdbx.bak"}));
}

TEST_P(VaultSaveBothWays, OwnerAndGroupAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    TempDir dir;
    const fs::path target = dir.path / "v.kdbx";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(vault_write_bytes(bytes_of("new"), target));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A save reads the file as a stream: the hashes it answers are those of the whole file, the
// version read for a merge is the one its commit then compares against (here changed since the
// first look), and the streamed write is the file that opens.
TEST(VaultSave, StreamedReadsAndWritesAnswerTheFilesHashes) {
    TempDir dir;
    const fs::path target = dir.path / "v.kdbx";
    const Credentials pw = credentials_from_password("pw");
    Vault ours = quick_vault("Ours");
    ASSERT_TRUE(vault_save_to_path(ours.db, target, pw));
    FileHash opened_hash{};
    auto opened = vault_open_path(target, pw, &opened_hash);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened_hash, sha256_of(*read_regular_file(target)));

    auto save = VaultSave::begin(target);
    ASSERT_TRUE(save);
    auto first = save->read();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, opened_hash);
    {  // another program's version, put in place without the folder's lock
        auto bytes = vault_to_bytes(quick_vault("Theirs").db, pw);
        ASSERT_TRUE(bytes);
        std::ofstream(dir.path / "theirs", std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                                   static_cast<std::streamsize>(bytes->size()));
        fs::rename(dir.path / "theirs", target);
    }
    FileHash theirs_hash{};
    auto theirs = vault_open_saved(*save, pw, nullptr, &theirs_hash);
    ASSERT_TRUE(theirs && *theirs);
    EXPECT_EQ((*theirs)->db.meta.database_name, "Theirs");
    EXPECT_EQ(theirs_hash, sha256_of(*read_regular_file(target)));

    auto written = vault_commit(*save, *opened, pw);
    ASSERT_TRUE(written && *written);
    EXPECT_EQ(**written, sha256_of(*read_regular_file(target)));
    auto back = vault_open_path(target, pw);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->db.meta.database_name, "Ours");
    EXPECT_EQ(sha256_of(*read_regular_file(dir.path / "v.kdbx.bak")), theirs_hash);
}

TEST(VaultOpenPath, ReadFailuresAreIoErrors) {
    TempDir dir;
    const Credentials pw = credentials_from_password("pw");
    struct Case {
        fs::path path;
        std::error_code io;
    } cases[] = {
        {dir.path, FileErrc::NotRegular},
        {dir.path / "missing.kdbx", std::make_error_code(std::errc::no_such_file_or_directory)},
        {"/dev/null", FileErrc::NotRegular},
        // A regular file whose read fails: the start of this process's memory is not mapped.
        {"/proc/self/mem", std::make_error_code(std::errc::io_error)},
    };
    for (const auto& c : cases) {
        auto r = vault_open_path(c.path, pw);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().kind, ErrorKind::Io) << c.path;
        EXPECT_EQ(r.error().io, c.io) << c.path;
    }
}

}  // namespace
}  // namespace core::test
