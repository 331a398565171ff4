#include "shell/private_dir.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace shell {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateDir, NewAndExistingFoldersEndUp0700) {
    const test_support::TempDir tmp;
    const fs::path& root = tmp.path;

    // Under any umask the folder and the missing ones above it (~/.local/share) are the user's.
    {
        const test_support::ScopedUmask open_umask(0);
        const fs::path fresh = root / "local" / "share" / "app.quillmar";
        ASSERT_TRUE(make_private_dir(fresh));
        for (const auto& made : {root / "local", root / "local" / "share", fresh}) EXPECT_EQ(mode_of(made), 0700u) << made;
    }

    // A folder left by an earlier version with the usual mode is tightened; the folder above it,
    // which is the user's, is not.
    ::chmod(root.c_str(), 0755);
    const fs::path old = root / "cache";
    fs::create_directory(old);
    ::chmod(old.c_str(), 0755);
    ASSERT_TRUE(make_private_dir(old));
    EXPECT_EQ(mode_of(old), 0700u);
    EXPECT_EQ(mode_of(root), 0755u);

    // A file in the way is not a folder.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(make_private_dir(root / "file"));
}

}  // namespace
}  // namespace shell
