/*
 * Checks where the file pickers start, with real folders in a temporary directory: the desktop's
 * documents folder if it exists, then Documents under home, then home itself.
 */
#include "shell/picker_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

TEST(PickerFolder, DocumentsFirstThenHomeDocumentsThenHome) {
    test_support::TempDir tmp;
    const std::string home = (tmp.path / "home").string();
    const std::string desktop_docs = (tmp.path / "Dokumente").string();
    const std::string missing = (tmp.path / "gone").string();
    fs::create_directories(home);
    fs::create_directories(desktop_docs);
    EXPECT_EQ(picker_start_folder(desktop_docs.c_str(), home), desktop_docs);
    // The desktop names no documents folder, or one that is not there.
    EXPECT_EQ(picker_start_folder(nullptr, home), home);
    EXPECT_EQ(picker_start_folder(missing.c_str(), home), home);
    // Created only now, because the expectations above need a home without Documents to show the
    // last fallback. The same two calls then give a different answer.
    fs::create_directories(home + "/Documents");
    EXPECT_EQ(picker_start_folder(nullptr, home), home + "/Documents");
    EXPECT_EQ(picker_start_folder(missing.c_str(), home), home + "/Documents");
}

}  // namespace
}  // namespace shell
