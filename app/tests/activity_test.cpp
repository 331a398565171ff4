// Which command bodies count as user activity: a vault left idle past the auto-lock time stays
// open only when the last command counted.
#include "harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>

namespace app {
namespace {

namespace fs = std::filesystem;

// Each case uses a limit of 60 seconds. Activity is set at 0, the command runs at 50 and the idle
// check at 70. A command that counts leaves 20 idle seconds and the vault stays open; one that
// does not leaves 70 and the vault locks.
TEST(BodyActivity, OnlyTheListedCommandsPostponeTheAutoLock) {
    const test_support::TempDir tmp;
    const fs::path& dir = tmp.path;
    // The clock function holds this same shared value, so storing a new time here moves the
    // state's clock without any sleeping.
    auto now = std::make_shared<std::atomic<Instant>>(Clock::now());
    testing::Harness h(std::nullopt, false);
    // The clock can only be given at construction, so the state is built here and registered with
    // the shell for the commands to find it. With no settings path, nothing is written to a
    // settings file.
    h.state = std::make_shared<AppState>(std::nullopt, [now] { return now->load(); });
    h.shell.manage(h.state);
    Settings s = h.state->settings_get();
    s.auto_lock_minutes = 1;
    h.state->settings_set(s);

    const std::string vault = (dir / "a.kdbx").string();
    const Json key = {{"path", vault}, {"password", "correct horse"}};
    Json created = key;
    created["name"] = "A";
    ASSERT_TRUE(h.call("vault_create", created.dump()).ok);
    const std::string root = Json::parse(h.call("groups").text)["id"];
    const Json input = {{"title", "T"}, {"username", ""}, {"password", ""}, {"url", ""}, {"notes", ""},
                        {"tags", Json::array()}, {"otp", nullptr}, {"customFields", Json::array()}};
    const std::string id = Json::parse(h.call("entry_save", Json{{"id", nullptr}, {"group", root}, {"input", input}}.dump()).text);
    const std::string uri = "otpauth://totp/A:b?secret=JBFHX9CSUMMI2IFV&issuer=A";

    const struct {
        const char* command;
        Json args;
        bool counts;
    } cases[] = {
        {"entries", Json::object(), true},
        {"entry_get", {{"id", id}}, true},
        {"entry_for_edit", {{"id", id}}, true},
        {"entry_reveal", {{"id", id}, {"field", "username"}}, true},
        {"groups", Json::object(), true},
        {"group_add", {{"parent", root}, {"name", "g"}}, true},
        {"otp_scan", {{"text", uri}}, true},
        {"otp_apply", {{"choices", Json::array()}}, true},
        {"health", Json::object(), true},
        {"entry_totp", {{"id", id}}, false},
        {"entry_history", {{"id", id}}, false},
        {"otp_pending", Json::object(), false},
        {"otp_clear", Json::object(), false},
        {"vault_status", Json::object(), false},
        {"vault_save", Json::object(), false},
    };
    for (const auto& c : cases) {
        // A case that does not count ends with the vault locked, so the next one must open it
        // again.
        if (!h.state->is_open()) {
            ASSERT_TRUE(h.call("vault_open", key.dump()).ok);
        }
        // Sets the starting point explicitly, so neither the opening nor the previous case affects
        // the measured span.
        h.state->touch();
        now->store(now->load() + std::chrono::seconds(50));
        const auto r = h.call(c.command, c.args.dump());
        EXPECT_TRUE(r.ok) << c.command << ": " << r.text;
        now->store(now->load() + std::chrono::seconds(20));
        // lock_if_idle returns true when it locked, which is the opposite of counting as activity.
        EXPECT_EQ(h.state->lock_if_idle(now->load()), !c.counts) << c.command;
    }
}

}  // namespace
}  // namespace app
