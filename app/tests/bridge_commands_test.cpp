/*
 * Runs the commands that link browsers to the program against a temporary home folder, and reads
 * the outcome from the replies and the file system. A browser is listed once its configuration
 * folder exists, so a test creates folders first and then asks for info, install or uninstall. The
 * environment and the language flag belong to the whole process, so a test that switches the flag
 * sets it back for those that follow.
 */
#include "harness.h"
#include "tests/support/temp_dir.h"

#include "app/bridge_commands.h"
#include "core/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace app {
namespace {
namespace fs = std::filesystem;

// Each test runs with HOME pointing at a folder of its own.
struct BridgeHome : ::testing::Test {
    // The order of these members matters. The path in home is taken from tmp, so tmp must be built
    // first, and as members are destroyed in reverse, home_env goes before the folder does.
    test_support::TempDir tmp;
    fs::path home = tmp.path;
    std::optional<testing::HomeFolder> home_env;
    void SetUp() override { home_env.emplace(home); }
    // Takes the browser list out of a reply. An error text is not JSON, so parse throws on it and
    // the test fails there.
    static nlohmann::json browsers(const testing::Reply& r) { return nlohmann::json::parse(r.text)["browsers"]; }
};

TEST_F(BridgeHome, InstallLinksAndUninstallUnlinksPresentBrowsers) {
    testing::Harness h;
    // The home folder is still empty, so no browser is listed at all, not even as unlinked.
    EXPECT_EQ(browsers(h.call("bridge_info")), nlohmann::json::array());
    fs::create_directories(home / ".config/google-chrome");
    fs::create_directories(home / ".mozilla");
    EXPECT_EQ(browsers(h.call("bridge_info")),
              nlohmann::json::parse(R"([{"browser":"Chrome","linked":false},{"browser":"Firefox","linked":false}])"));
    const auto installed = h.call("bridge_install");
    ASSERT_TRUE(installed.ok) << installed.text;
    EXPECT_EQ(browsers(installed),
              nlohmann::json::parse(R"([{"browser":"Chrome","linked":true},{"browser":"Firefox","linked":true}])"));
    EXPECT_FALSE(nlohmann::json::parse(installed.text)["supported"].get<bool>());
    const auto removed = h.call("bridge_uninstall");
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(browsers(removed),
              nlohmann::json::parse(R"([{"browser":"Chrome","linked":false},{"browser":"Firefox","linked":false}])"));
}

TEST_F(BridgeHome, AnInstallFailureIsTheSystemsTextInEitherLanguage) {
    testing::Harness h;
    fs::create_directories(home / ".config/chromium");
    // A plain file stands where Chromium's folder of manifests has to be, so the install fails
    // with the system's error 20. Firefox comes later in the list, which lets the end of the test
    // see that the install stopped at the first failure.
    std::ofstream(home / ".config/chromium/NativeMessagingHosts") << "in the way";
    fs::create_directories(home / ".mozilla");
    for (bool portuguese : {false, true}) {
        core::set_language_flag(portuguese);
        const auto r = h.call("bridge_install");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Not a directory (os error 20)");
    }
    core::set_language_flag(false);
    EXPECT_FALSE(fs::exists(home / ".mozilla/native-messaging-hosts"));  // the rows after it are not written
}

TEST_F(BridgeHome, WithoutAHomeFolder) {
    testing::Harness h;
    ::unsetenv("HOME");
    for (const char* command : {"bridge_info", "bridge_install", "bridge_uninstall"})
        EXPECT_EQ(h.call(command).text, "unknown home folder") << command;
    core::set_language_flag(true);
    // Forgetting a client depends on the home folder too, even for an identifier that nobody has.
    EXPECT_EQ(h.call("bridge_forget", R"({"id":"x"})").text, "pasta pessoal desconhecida");
    core::set_language_flag(false);
    EXPECT_EQ(h.call("bridge_pending").text, "[]");  // needs no home folder

    // An empty HOME names no folder (manifests would land below the working folder); then
    // USERPROFILE is taken.
    ::setenv("HOME", "", 1);
    EXPECT_EQ(h.call("bridge_info").text, "unknown home folder");
    fs::create_directories(home / ".mozilla");
    ::setenv("USERPROFILE", home.c_str(), 1);
    EXPECT_EQ(browsers(h.call("bridge_info")), nlohmann::json::parse(R"([{"browser":"Firefox","linked":false}])"));
}

// A package upgrade replaces the running file: the manifest must name the new one.
TEST_F(BridgeHome, AReplacedExecutableIsNamedByItsPlace) {
    const fs::path exe = home / "quillmar";
    std::ofstream(exe) << "new";
    EXPECT_EQ(*installed_executable(exe), exe);
    // Linux adds " (deleted)" to the path of a running program whose file was replaced. With the
    // mark taken off, the path leads to the new file.
    EXPECT_EQ(*installed_executable(exe.string() + " (deleted)"), exe);
    // Nothing stands at this path even without the mark, so there is no file to name and the
    // result is an error.
    const auto removed = installed_executable((home / "gone").string() + " (deleted)");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "the program's file was removed; start the program again");
}

}  // namespace
}  // namespace app
