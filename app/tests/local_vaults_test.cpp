/*
 * Tests how vault files in a local folder are listed, named and imported, against real files. Each
 * Folders test gets a fresh temporary folder holding `docs`, the vault folder, and `elsewhere`,
 * the place imports come from. local_path_in picks a name that is still free, and
 * local_import_into copies a source under such a name and answers the resulting path.
 */
#include "app/local_vaults.h"
#include "tests/support/temp_dir.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <fstream>

namespace app {
namespace {
namespace fs = std::filesystem;

struct Folders : ::testing::Test {
    test_support::TempDir tmp;
    // Each path is built from the one before, so the declaration order has to stay. The space in
    // "my files" is there so that a file URL to it needs %20.
    fs::path root = tmp.path, docs = root / "Documents", elsewhere = root / "my files";
    void SetUp() override {
        fs::create_directories(docs);
        fs::create_directories(elsewhere);
    }
    static void touch(const fs::path& p, const char* text = "x") { std::ofstream(p) << text; }
};

TEST_F(Folders, ListsVaultFilesInByteOrder) {
    EXPECT_EQ(local_vaults_in(docs).value(), std::vector<std::string>{});
    // The extension matches in either case, but it must be the last one and have a name before it,
    // so "Work.kdbx.bak" and ".kdbx" are left out. Subfolders are not entered. Byte order puts
    // capitals before small letters.
    for (const char* n : {"b.kdbx", "A.kdbx", "c.KDBX", "d.txt", "Work.kdbx.bak", "old.kdb", ".kdbx"})
        touch(docs / n);
    fs::create_directories(docs / "sub");
    touch(docs / "sub" / "deep.kdbx");
    const std::vector<std::string> want = {(docs / "A.kdbx").string(), (docs / "b.kdbx").string(),
                                           (docs / "c.KDBX").string()};
    EXPECT_EQ(local_vaults_in(docs).value(), want);
}

TEST_F(Folders, UniqueNames) {
    touch(docs / "Work.kdbx");
    touch(docs / "Work 2.kdbx");
    touch(docs / "notes");
    touch(docs / "a.b.kdbx");
    touch(docs / "x.");
    // Slashes, backslashes and colons are removed first. A taken name then gets a number from 2
    // upwards before its last extension: "Work 2.kdbx" exists, so "Work.kdbx" becomes "Work
    // 3.kdbx". A name with nothing left becomes " 2", and "x." loses its dot.
    const std::pair<const char*, const char*> cases[] = {
        {"Work.kdbx", "Work 3.kdbx"}, {"a/b:c\\d.kdbx", "abcd.kdbx"}, {"notes", "notes 2"},
        {"a.b.kdbx", "a.b 2.kdbx"},   {"x.", "x 2"},                  {"/:\\", " 2"},
        {"", " 2"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(local_path_in(docs, name), (docs / want).string()) << name;
}

TEST_F(Folders, ImportCopiesFromPathsAndFileUrls) {
    touch(elsewhere / "v.kdbx", "vault bytes");
    const std::string encoded = (root / "my%20files" / "v.kdbx").string();
    // The rows depend on their order. Each imports the same file again, so the copies before it
    // push the number up by one.
    const std::pair<std::string, const char*> copies[] = {
        {"file://" + encoded, "v.kdbx"},
        {"file://localhost" + encoded, "v 2.kdbx"},
        {(elsewhere / "v.kdbx").string(), "v 3.kdbx"},
        {"FILE://" + encoded, "v 4.kdbx"},  // schemes are case-blind
        {"File://LOCALHOST" + encoded, "v 5.kdbx"},
    };
    for (const auto& [src, want] : copies) {
        // An error turns into the text "failed", which shows up as a mismatch, and the loop goes
        // on to the next source.
        EXPECT_EQ(local_import_into(docs, src).value_or("failed"), (docs / want).string()) << src;
        std::ifstream in(docs / want);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "vault bytes") << src;
    }
}

// Already in the folder, compared component by component: its own path, no copy, even when
// the file is missing.
TEST_F(Folders, ImportOfAFileAlreadyThereAnswersItsPath) {
    // The answer is the path as it was written, with "/./", double slashes and a trailing slash
    // left in; only the URL's scheme is taken off. The folder may be spelled differently too, as
    // in `docs / "."`.
    const std::string d = docs.string();
    const struct {
        fs::path dir;
        std::string src, answer;
    } cases[] = {
        {docs, d + "/gone.kdbx", d + "/gone.kdbx"},
        {docs, d + "/./gone.kdbx", d + "/./gone.kdbx"},
        {docs, d + "//gone.kdbx/", d + "//gone.kdbx/"},
        {docs / ".", d + "/gone.kdbx", d + "/gone.kdbx"},
        {docs, "FILE://" + d + "/gone.kdbx", d + "/gone.kdbx"},
    };
    for (const auto& c : cases) EXPECT_EQ(local_import_into(c.dir, c.src).value_or("failed"), c.answer) << c.src;
    // "gone.kdbx" was never created, so an empty folder shows that nothing was copied or made in
    // its place.
    EXPECT_TRUE(fs::is_empty(docs));
    // ".." is a step of its own, not undone: the file is copied, and missing here.
    EXPECT_FALSE(local_import_into(docs, d + "/sub/../gone.kdbx"));
}

TEST_F(Folders, ImportFailuresAndNamelessSources) {
    auto missing = local_import_into(docs, (elsewhere / "nope.kdbx").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "could not copy the file: No such file or directory");
    // The language flag outlives this test, so it is set back below; otherwise later tests would
    // get Portuguese messages.
    core::set_language_flag(true);
    // /dev/null exists and can be opened, but it is a device and not a regular file, so the import
    // refuses it.
    EXPECT_EQ(local_import_into(docs, "/dev/null").error(),
              "não foi possível copiar o ficheiro: não é um ficheiro normal");
    core::set_language_flag(false);

    // A source whose last component is ".." has no file name of its own.
    touch(elsewhere / "..x");
    auto nameless = local_import_into(docs, (elsewhere / "..").string());
    ASSERT_FALSE(nameless);  // a folder is not copied
    // A name that is not taken comes back unchanged, without a number.
    EXPECT_EQ(local_path_in(docs, "Quillmar.kdbx"), (docs / "Quillmar.kdbx").string());
}

TEST(PathText, InvalidUtf8BecomesReplacementCharacter) {
    // The single bad byte becomes U+FFFD, three bytes in UTF-8, and the text around it is kept.
    // The literals are split so that the "b" is not read as part of the hex escape.
    EXPECT_EQ(path_to_text(fs::path("/tmp/a\xff" "b")), "/tmp/a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace app
