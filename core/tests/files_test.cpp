/*
 * Exercises the file helpers against a real file system: bounded reading, writing to a descriptor,
 * atomic replacement, temporary names and hashing. Tests that need files work in their own
 * TempDir, and device files stand for conditions that are hard to stage. The helpers report
 * failure as a std::error_code, where false means success, so ASSERT_FALSE on a write expects it
 * to work.
 */
#include "core/errors.h"
#include "core/files.h"
#include "core/tests/temp_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace core::test {
namespace {
namespace fs = std::filesystem;



// The limit is inclusive: the ten-byte file is read whole with a limit of 10 and refused with 9,
// rather than cut short. A folder, a pipe and a device are refused for their type.
TEST(ReadRegularFile, LimitsAndFilesThatAreNotRegular) {
    TempDir dir;
    std::ofstream(dir.path / "ten") << "0123456789";
    ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::uint64_t limit;
        std::error_code error;  // none: the whole content is read
    } cases[] = {
        {dir.path / "ten", 10, {}},
        {dir.path / "ten", kNoFileLimit, {}},
        {dir.path / "ten", 9, std::make_error_code(std::errc::file_too_large)},
        {dir.path, 100, FileErrc::NotRegular},
        {dir.path / "pipe", 100, FileErrc::NotRegular},  // never blocks waiting for a writer
        {"/dev/zero", 100, FileErrc::NotRegular},
        {dir.path / "missing", 100, std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const auto& c : cases) {
        auto r = read_regular_file(c.path, c.limit);
        // A default-constructed error_code has value 0, so the rows with {} take the success
        // branch.
        if (!c.error) {
            ASSERT_TRUE(r) << c.path << " " << r.error().message();
            EXPECT_EQ(std::string(r->begin(), r->end()), "0123456789");
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path << " " << r.error().message();
        }
    }
    // One error_code gives both texts below, so its message is chosen when message() is called,
    // not when the code is made.
    const std::error_code not_regular = FileErrc::NotRegular;
    EXPECT_EQ(not_regular.message(), "not a regular file");
    set_language_flag(true);
    EXPECT_EQ(not_regular.message(), "não é um ficheiro normal");
    set_language_flag(false);
}

TEST(WriteAll, AFullDiskIsReportedInBothLanguages) {
    // Linux's /dev/full opens normally but fails writes with ENOSPC, which gives a full disk
    // without filling one.
    Fd full{::open("/dev/full", O_WRONLY | O_CLOEXEC)};
    ASSERT_TRUE(full);
    const std::error_code ec = write_all(full.get(), bytes_of("secret"));
    EXPECT_EQ(ec, std::errc::no_space_on_device);
    EXPECT_EQ(ec.message(), "No space left on device");
    set_language_flag(true);
    EXPECT_EQ(ec.message(), "Não há espaço livre no dispositivo");
    set_language_flag(false);
}

TEST(WriteFileAtomically, ReplacesWholeWithItsModeAndLeavesNothingOnFailure) {
    TempDir dir;
    const fs::path target = dir.path / "settings.json";
    // With this mask a plain open with mode 0640 would create the file as 0600, so the 0640 check
    // below shows that the requested mode is applied in full.
    const mode_t old_umask = ::umask(0077);
    ASSERT_FALSE(write_file_atomically(target, bytes_of("first"), 0640));  // the umask does not narrow it
    ::umask(old_umask);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A symbolic link at the target is replaced, not followed.
    std::ofstream(dir.path / "elsewhere") << "keep";
    // create_symlink fails if the name exists, so the regular file goes first. The link is
    // relative and resolves to the "elsewhere" file beside it.
    fs::remove(target);
    fs::create_symlink("elsewhere", target);
    ASSERT_FALSE(write_file_atomically(target, bytes_of("second"), 0600));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(read_text(dir.path / "elsewhere"), "keep");

    // A folder in the way or a missing folder fails and leaves no temporary file.
    fs::create_directory(dir.path / "taken");
    EXPECT_TRUE(write_file_atomically(dir.path / "taken", bytes_of("x"), 0600));
    EXPECT_EQ(write_file_atomically(dir.path / "no" / "x", bytes_of("x"), 0600),
              std::errc::no_such_file_or_directory);
    // The exact listing is what proves the cleanup: a temporary file left by any of the writes
    // above would appear as an extra name.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"elsewhere", "settings.json", "taken"}));
}

// The accepted form is a dot, the target's name, a dot, twelve lower-case hex digits and ".tmp".
// The ".bak." row is the subtle one: "bak.01234567" is also twelve characters long, so a length
// check alone would take a temporary file of "vault.kdbx.bak" for one of "vault.kdbx".
TEST(TemporaryNames, MatchOnlyTheirOwnFile) {
    const std::string made = temporary_name("vault.kdbx");
    EXPECT_TRUE(is_temporary_name(made, "vault.kdbx")) << made;
    // Two calls for the same target must differ, so that two writes do not share a temporary file.
    EXPECT_NE(made, temporary_name("vault.kdbx"));
    struct Case {
        const char* candidate;
        bool matches;
    } cases[] = {
        {".vault.kdbx.0123456789ab.tmp", true},
        {".vault.kdbx.0123456789AB.tmp", false},
        {".vault.kdbx.0123456789a.tmp", false},
        {".vault.kdbx.0123456789abc.tmp", false},
        {".vault.kdbx.bak.01234567.tmp", false},
        {".other.kdbx.0123456789ab.tmp", false},
        {"vault.kdbx.0123456789ab.tmp", false},
        {".vault.kdbx.0123456789ab.tmpx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_temporary_name(c.candidate, "vault.kdbx"), c.matches) << c.candidate;
}

TEST(Sha256, KnownDigest) {
    // "abc" is a standard SHA-256 test message; checking the first and last byte also catches a
    // reversed digest.
    const Sha256 h = sha256_of(bytes_of("abc"));
    EXPECT_EQ(h[0], 0xba);
    EXPECT_EQ(h[31], 0xad);
}

}  // namespace
}  // namespace core::test
