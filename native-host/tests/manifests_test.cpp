/*
 * Tests installing, inspecting and removing the bridge's browser manifests in a temporary folder
 * that stands for the user's home. A test creates the configuration folders of the browsers that
 * are to count as present, runs the functions on that home, and checks the returned statuses as
 * well as the files on disk. Statuses cover the present browsers alone, in the order of kBrowsers,
 * so an index into them is not an index into kBrowsers.
 */
#include "native-host/manifests.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace bridge {
namespace {
namespace fs = std::filesystem;

// Members are initialised in the order of their declaration, so `tmp` has to stand above `home`,
// which copies its path.
struct Home : ::testing::Test {
    test_support::TempDir tmp;
    fs::path home = tmp.path;
    // The tests do not create this program; they turn on whether a manifest names this path.
    const fs::path exe = "/opt/quillmar/bin/quillmar";
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(Home, NothingInstalledWithoutBrowsers) {
    EXPECT_TRUE(browser_status(home, exe).empty());
    auto r = install_host_manifests(home, exe);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    // Installing must not create folders for browsers that are absent.
    EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(Home, InstallWritesEachPresentBrowserAndUninstallRemoves) {
    fs::create_directories(home / ".mozilla");
    fs::create_directories(home / ".config/chromium/NativeMessagingHosts");
    const Browser& chromium = kBrowsers[1];
    const Browser& firefox = kBrowsers[5];
    std::ofstream(legacy_manifest_path(home, chromium)) << "{}";
    // A manifest in the right place that names another program does not count as installed, and
    // the install below has to replace it.
    std::ofstream(manifest_path(home, chromium)) << R"({"path": "/somewhere/else"})";
    ASSERT_FALSE(browser_status(home, exe).at(0).installed);

    auto r = install_host_manifests(home, exe);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at(0).name, "Chromium");
    EXPECT_EQ(r->at(1).name, "Firefox");
    EXPECT_TRUE(r->at(0).installed && r->at(1).installed);
    EXPECT_FALSE(fs::exists(legacy_manifest_path(home, chromium)));
    EXPECT_EQ(manifest_path(home, firefox), home / ".mozilla/native-messaging-hosts/app.quillmar.bridge.json");

    const auto chrome_json = nlohmann::json::parse(read(manifest_path(home, chromium)));
    EXPECT_EQ(chrome_json["allowed_origins"][0], "chrome-extension://" + std::string(kChromeExtensionId) + "/");
    // Each browser family names its extension under a key of its own, and the other family's key
    // must be absent.
    EXPECT_FALSE(chrome_json.contains("allowed_extensions"));
    const auto fox_json = nlohmann::json::parse(read(manifest_path(home, firefox)));
    EXPECT_EQ(fox_json["allowed_extensions"][0], kFirefoxExtensionId);
    EXPECT_FALSE(fox_json.contains("allowed_origins"));

    uninstall_host_manifests(home);
    // The second call covers removing what is already gone.
    uninstall_host_manifests(home);
    for (const auto& s : browser_status(home, exe)) EXPECT_FALSE(s.installed) << s.name;
    EXPECT_TRUE(fs::is_directory(home / ".mozilla/native-messaging-hosts"));
}

TEST_F(Home, ModesAreFixedAndNoLinkAtTheManifestsNameIsFollowed) {
    using test_support::mode_of;
    // A mask of 000 would let modes that are too open show, and 077 would cut 0644 down to 0600;
    // equal results under all three show that the modes are set explicitly.
    for (const mode_t mask : {000, 022, 077}) {
        // A failure shows the mask in decimal: 022 as 18, 077 as 63.
        SCOPED_TRACE(mask);
        const test_support::TempDir scratch;
        const fs::path user = scratch.path / "home";
        const test_support::ScopedUmask umask(mask);
        // Chromium's folder exists with the user's mode, its manifest folder does not; Chrome's
        // manifest folder holds a link planted at the manifest's name; ~/.mozilla is the user's
        // link to a folder elsewhere.
        fs::create_directories(user / ".config/chromium");
        ::chmod((user / ".config/chromium").c_str(), 0755);
        fs::create_directories(user / ".config/google-chrome/NativeMessagingHosts");
        const fs::path victim = scratch.path / "victim";
        std::ofstream(victim) << "keep";
        fs::create_symlink(victim, manifest_path(user, kBrowsers[0]));
        fs::create_directory(scratch.path / "mozilla-elsewhere");
        fs::create_directory_symlink(scratch.path / "mozilla-elsewhere", user / ".mozilla");

        auto r = install_host_manifests(user, exe);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->size(), 3u);
        for (const auto& s : *r) {
            EXPECT_TRUE(s.installed) << s.name;
            EXPECT_FALSE(fs::is_symlink(s.manifest)) << s.name;
            EXPECT_EQ(mode_of(s.manifest.c_str()), 0644u) << s.name;
        }
        // Had the planted link been written through, this file would hold the manifest.
        EXPECT_EQ(read(victim), "keep");
        // Folders made by the install are private, while the one that was there keeps its mode. A
        // link in place of a browser's folder, unlike one at the manifest's name, is followed and
        // stays a link.
        EXPECT_EQ(mode_of((user / ".config/chromium/NativeMessagingHosts").c_str()), 0700u);
        EXPECT_EQ(mode_of((user / ".config/chromium").c_str()), 0755u);
        EXPECT_EQ(mode_of((scratch.path / "mozilla-elsewhere/native-messaging-hosts").c_str()), 0700u);
        EXPECT_TRUE(fs::is_symlink(user / ".mozilla"));
    }
}

TEST_F(Home, ManifestLayout) {
    const std::string want =
        "{\n"
        "  \"allowed_origins\": [\n"
        "    \"chrome-extension://" + std::string(kChromeExtensionId) + "/\"\n"
        "  ],\n"
        "  \"description\": \"Quillmar \u2014 browser extension bridge\",\n"
        "  \"name\": \"app.quillmar.bridge\",\n"
        "  \"path\": \"C:\\\\Program Files\\\\q.exe\",\n"
        "  \"type\": \"stdio\"\n"
        "}";
    EXPECT_EQ(manifest_json("C:\\Program Files\\q.exe", false), want);
}

TEST_F(Home, MalformedManifestsCountAsNotInstalledAndAFileInTheWayStopsInstall) {
    fs::create_directories(home / ".config/google-chrome/NativeMessagingHosts");
    fs::create_directories(home / ".config/chromium");
    fs::create_directories(home / ".mozilla");
    // Names the same path as `exe`, so the cases below differ in form alone.
    const std::string ours = R"({"path": "/opt/quillmar/bin/quillmar"})";
    const std::pair<std::string, bool> manifests[] = {
        {"not json", false},          {R"({"path": 5})", false}, {ours + " x", false},
        {"[]", false},                {"\xEF\xBB\xBF" + ours, false},  // a byte-order mark is no white space
        {"\r\n\t " + ours + "\n", true},
    };
    for (const auto& [text, installed] : manifests) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the status is read.
        std::ofstream(manifest_path(home, kBrowsers[0])) << text;
        EXPECT_EQ(browser_status(home, exe).at(0).installed, installed) << text;
    }
    // A file where Chromium's manifest folder should be: Chrome is written, Chromium fails,
    // Firefox is not reached.
    std::ofstream(home / ".config/chromium/NativeMessagingHosts") << "";
    // Browsers are handled in the order of kBrowsers, and the first failure ends the install.
    auto r = install_host_manifests(home, exe);
    ASSERT_FALSE(r);
    EXPECT_NE(os_error_text(r.error()).find("(os error "), std::string::npos);
    EXPECT_TRUE(browser_status(home, exe).at(0).installed);
    EXPECT_FALSE(fs::exists(manifest_path(home, kBrowsers[5])));
}

}  // namespace
}  // namespace bridge
