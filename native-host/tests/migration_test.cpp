/*
 * Tests the copy of settings.json and bridge.json from the former application folder into the
 * current one beside it. A Content map describes a whole folder: fill() turns one into files and
 * content() reads a folder back into one, so a test can compare all that either folder holds,
 * including what must not have changed. Many cases turn on one rule: once the current folder has
 * anything named settings.json, nothing is copied.
 */
#include "native-host/migration.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

namespace native_host {
namespace {
namespace fs = std::filesystem;

using Names = std::vector<std::string>;
// A folder's content by name: a file's text, or "/" for a folder.
using Content = std::map<std::string, std::string>;

struct ConfigDir : ::testing::Test {
    test_support::TempDir tmp;
    // Neither folder is created here; each test decides which of them exist. They are siblings
    // because the function receives just the current path and has to find the former one from it.
    fs::path root = tmp.path, current = root / "config" / "app.quillmar", former = root / "config" / "app.varel.desktop";

    // Adds to what the folder already holds, and with empty content still creates the folder.
    static void fill(const fs::path& dir, const Content& content) {
        fs::create_directories(dir);
        for (const auto& [name, text] : content) {
            if (text == "/") {
                fs::create_directory(dir / name);
            } else {
                std::ofstream(dir / name, std::ios::binary) << text;
            }
        }
    }
    static Content content(const fs::path& dir) {
        Content out;
        // A missing folder and an empty one look alike in the result, so a test that needs the
        // difference asks fs::exists().
        if (!fs::exists(dir)) return out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            out[e.path().filename()] = e.is_directory() ? "/" : std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    }
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        // The mask keeps the set-id and sticky bits along with the permissions, so a result of
        // 0700 also says that those are clear.
        return st.st_mode & 07777;
    }
};

TEST_F(ConfigDir, WithoutAFormerFolderNothingHappens) {
    EXPECT_EQ(migrate_legacy_app_data(current), Names{});
    EXPECT_FALSE(fs::exists(current));
    // The root has no folder above it that could hold a sibling; that too has to count as nothing
    // to do.
    EXPECT_EQ(migrate_legacy_app_data("/"), Names{});
}

TEST_F(ConfigDir, CopiesBothFilesIntoANewPrivateFolder) {
    const Content old{{"settings.json", R"({"autoLockMinutes": 9})"}, {"bridge.json", "[]"}, {"other.txt", "x"}};
    fill(former, old);
    // With a slash at the end, parent_path() gives the folder itself and not the one above it, so
    // this form of the path needs its own check.
    EXPECT_EQ(migrate_legacy_app_data(current.string() + "/"), (Names{"settings.json", "bridge.json"}));
    EXPECT_EQ(content(current), (Content{{"settings.json", R"({"autoLockMinutes": 9})"}, {"bridge.json", "[]"}}));
    EXPECT_EQ(mode(current), 0700u);
    EXPECT_EQ(mode(current / "settings.json"), 0600u);
    EXPECT_EQ(mode(current / "bridge.json"), 0600u);
    // The files are copied, not moved: the former folder keeps them.
    EXPECT_EQ(content(former), old);
    // Once settings.json is there, later starts bring nothing over.
    fs::remove(current / "bridge.json");
    // A bridge.json removed later must not come back from the former folder.
    EXPECT_EQ(migrate_legacy_app_data(current), Names{});
    EXPECT_FALSE(fs::exists(current / "bridge.json"));
}

TEST_F(ConfigDir, NeverOverwritesWhatTheCurrentFolderHolds) {
    const struct {
        const char* what;
        Content former_files, current_files;
        Names copied;
        Content after;
    } cases[] = {
        {"settings in use", {{"settings.json", "old"}, {"bridge.json", "old"}}, {{"settings.json", "new"}}, {},
         {{"settings.json", "new"}}},
        {"a folder named settings.json counts as present", {{"settings.json", "old"}, {"bridge.json", "old"}},
         {{"settings.json", "/"}}, {}, {{"settings.json", "/"}}},
        {"bridge.json present", {{"settings.json", "old"}, {"bridge.json", "old"}}, {{"bridge.json", "new"}},
         {"settings.json"}, {{"settings.json", "old"}, {"bridge.json", "new"}}},
        {"only bridge.json to bring", {{"bridge.json", "old"}}, {}, {"bridge.json"}, {{"bridge.json", "old"}}},
        {"only bridge.json, brought before", {{"bridge.json", "old"}}, {{"bridge.json", "old"}}, {},
         {{"bridge.json", "old"}}},
        {"a former folder named settings.json", {{"settings.json", "/"}, {"bridge.json", "old"}}, {}, {"bridge.json"},
         {{"bridge.json", "old"}}},
        {"an empty former folder", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        fill(former, c.former_files);
        // An empty map here means that the current folder does not exist at the start, not that it
        // is empty.
        if (!c.current_files.empty()) fill(current, c.current_files);
        EXPECT_EQ(migrate_legacy_app_data(current), c.copied) << c.what;
        EXPECT_EQ(content(current), c.after) << c.what;
        EXPECT_EQ(content(former), c.former_files) << c.what;
        // The cases share both paths, and files left from one would count as present in the next.
        fs::remove_all(former);
        fs::remove_all(current);
    }
}

TEST_F(ConfigDir, ALinkAtTheDestinationIsNeitherFollowedNorReplaced) {
    fill(former, {{"settings.json", "old"}, {"bridge.json", "old"}});
    fs::create_directories(current);
    // The link's target does not exist, so a check that follows links would take the name for
    // free, and writing through it would create the file elsewhere.
    fs::create_symlink(root / "elsewhere", current / "bridge.json");
    EXPECT_EQ(migrate_legacy_app_data(current), Names{"settings.json"});
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(current / "bridge.json"));
}

TEST_F(ConfigDir, FailuresGiveTheSystemsTextAndStopTheCopy) {
    // The current folder's place is taken by a file: it cannot be created.
    fill(former, {{"settings.json", "old"}});
    // The parent folder exists already, since fill() created it on the way to `former`.
    std::ofstream(current) << "in the way";
    EXPECT_EQ(migrate_legacy_app_data(current), std::unexpected(std::string("Not a directory (os error 20)")));
    fs::remove(current);

    // settings.json cannot be read: bridge.json is not tried, and no half-copied file stays to be
    // taken for the current settings on the next start.
    fs::remove(former / "settings.json");
    fs::create_symlink("/proc/self/mem", former / "settings.json");  // a regular file whose reads fail
    // Leaves the link beside it in place, as fill() touches just the names it is given.
    fill(former, {{"bridge.json", "old"}});
    EXPECT_EQ(migrate_legacy_app_data(current), std::unexpected(std::string("Input/output error (os error 5)")));
    // An empty result covers both files: no partial settings.json, and no bridge.json copied after
    // the failure.
    EXPECT_EQ(content(current), Content{});
}

}  // namespace
}  // namespace native_host
