/*
 * Checks that create_private_folders gives the folders it makes mode 0700 and leaves existing ones
 * alone, then that it fails when something other than a folder is in the way. The cases run in
 * order on one temporary tree, so later paths meet folders made by earlier ones.
 */
#include "core/folders.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace core {
namespace {

namespace fs = std::filesystem;
using test_support::mode_of;

TEST(Folders, MissingFoldersAre0700AndExistingOnesKeepTheirMode) {
    // Mask 000 would leave new folders too open if the code relied on the umask; 077 would hide
    // that mistake.
    for (const mode_t mask : {000, 022, 077}) {
        SCOPED_TRACE(mask);
        const test_support::TempDir tmp;
        // Declared after the temporary folder, so it is destroyed first and the old mask is back
        // before the tree is removed.
        const test_support::ScopedUmask umask(mask);
        // The user's own folder, open to others, and a link to it that the user made.
        const fs::path shared = tmp.path / "shared";
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 0755);
        fs::create_directory_symlink(shared, tmp.path / "linked");

        // "made" lists the folders whose mode is checked. It is empty for "linked", where an
        // existing folder reached through a link simply counts as success.
        const struct {
            fs::path dir;
            std::vector<fs::path> made;
        } cases[] = {
            {tmp.path / "a/b/c", {tmp.path / "a", tmp.path / "a/b", tmp.path / "a/b/c"}},
            {tmp.path / "linked/x/", {shared / "x"}},
            {tmp.path / "a/./b/../d", {tmp.path / "a/d"}},
            {tmp.path / "linked", {}},
        };
        for (const auto& c : cases) {
            ASSERT_FALSE(create_private_folders(c.dir)) << c.dir;
            for (const auto& made : c.made) EXPECT_EQ(mode_of(made.c_str()), 0700u) << made;
        }
        EXPECT_EQ(mode_of(shared.c_str()), 0755u);
        EXPECT_TRUE(fs::is_symlink(tmp.path / "linked"));
        EXPECT_EQ(mode_of(tmp.path.c_str()), 0700u);  // mkdtemp's, untouched
    }
}

// A file blocks both as the target and as a parent. A dangling link gives a different error, and
// its missing destination must not be created through it.
TEST(Folders, SomethingElseInTheWayFails) {
    const test_support::TempDir tmp;
    std::ofstream(tmp.path / "file") << "x";
    fs::create_symlink(tmp.path / "nowhere", tmp.path / "dangling");
    EXPECT_EQ(create_private_folders(tmp.path / "file"), std::errc::not_a_directory);
    EXPECT_EQ(create_private_folders(tmp.path / "file/below"), std::errc::not_a_directory);
    EXPECT_EQ(create_private_folders(tmp.path / "dangling/below"), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(tmp.path / "nowhere"));
}

}  // namespace
}  // namespace core
