#include "shell/private_dir.h"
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

    const fs::path fresh = root / "data" / "app.quillmar";
    ASSERT_TRUE(make_private_dir(fresh));
    EXPECT_EQ(mode_of(fresh), 0700u);

    // A folder left by an earlier version with the usual mode is tightened.
    const fs::path old = root / "cache";
    fs::create_directory(old);
    ::chmod(old.c_str(), 0755);
    ASSERT_TRUE(make_private_dir(old));
    EXPECT_EQ(mode_of(old), 0700u);

    // A file in the way is not a folder.
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(make_private_dir(root / "file"));
}

}  // namespace
}  // namespace shell
