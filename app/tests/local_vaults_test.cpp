#include "app/local_vaults.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <fstream>

namespace app {
namespace {
namespace fs = std::filesystem;

struct Folders : ::testing::Test {
    fs::path root, docs, elsewhere;
    void SetUp() override {
        char tmpl[] = "/tmp/quillmar-local-XXXXXX";
        root = ::mkdtemp(tmpl);
        docs = root / "Documents";
        elsewhere = root / "my files";
        fs::create_directories(docs);
        fs::create_directories(elsewhere);
    }
    void TearDown() override { fs::remove_all(root); }
    static void touch(const fs::path& p, const char* text = "x") { std::ofstream(p) << text; }
};

TEST_F(Folders, ListsVaultFilesInByteOrder) {
    EXPECT_EQ(local_vaults_in(docs).value(), std::vector<std::string>{});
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
    const std::pair<const char*, const char*> cases[] = {
        {"Work.kdbx", "Work 3.kdbx"}, {"a/b:c\\d.kdbx", "abcd.kdbx"}, {"notes", "notes 2"},
        {"a.b.kdbx", "a.b 2.kdbx"},   {"x.", "x 2"},                  {"/:\\", " 2"},
        {"", " 2"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(local_path_in(docs, name), (docs / want).string()) << name;
}

TEST_F(Folders, ImportCopiesFromPathsAndFileUrls) {
    touch(elsewhere / "v.kdbx", "vault bytes");
    const std::string url_path = "file://" + (root / "my%20files" / "v.kdbx").string();
    const std::string localhost = "file://localhost" + (root / "my%20files" / "v.kdbx").string();
    const std::string plain = (elsewhere / "v.kdbx").string();
    EXPECT_EQ(local_import_into(docs, url_path).value(), (docs / "v.kdbx").string());
    EXPECT_EQ(local_import_into(docs, localhost).value(), (docs / "v 2.kdbx").string());
    EXPECT_EQ(local_import_into(docs, plain).value(), (docs / "v 3.kdbx").string());
    std::ifstream in(docs / "v 2.kdbx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "vault bytes");

    // Already in the folder: its own path, no copy, even when missing.
    EXPECT_EQ(local_import_into(docs, (docs / "gone.kdbx").string()).value(), (docs / "gone.kdbx").string());
    EXPECT_FALSE(fs::exists(docs / "gone.kdbx"));
}

TEST_F(Folders, ImportFailuresAndNamelessSources) {
    auto missing = local_import_into(docs, (elsewhere / "nope.kdbx").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "could not copy the file: No such file or directory");
    core::set_language_flag(true);
    EXPECT_EQ(local_import_into(docs, "/dev/null").error(),
              "não foi possível copiar o ficheiro: não é um ficheiro normal");
    core::set_language_flag(false);

    // A source whose last component is ".." has no file name of its own.
    touch(elsewhere / "..x");
    auto nameless = local_import_into(docs, (elsewhere / "..").string());
    ASSERT_FALSE(nameless);  // a folder is not copied
    EXPECT_EQ(local_path_in(docs, "Quillmar.kdbx"), (docs / "Quillmar.kdbx").string());
}

TEST(PathText, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(path_to_text(fs::path("/tmp/a\xff" "b")), "/tmp/a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace app
