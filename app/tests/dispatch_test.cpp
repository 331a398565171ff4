/*
 * Holds the command table to its rules: names are unique and matched exactly, a handled call is
 * answered once, and slow commands are marked as asynchronous. A call enters through
 * invoke_handler with a name, a payload and a resolver, and the resolver carries the answer back.
 * A call that cannot run reports the first obstacle, in the order of name, managed state and
 * arguments. The language flag is shared by the whole process, so the test that switches it ends
 * by setting it back.
 */
#include "harness.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <set>

namespace app {
namespace {

using testing::Harness;

// The commands that run off the window thread: those that derive keys, read or write files, or
// decode images. Which names the table holds is checked against the interface's client and the
// demonstration backend by the interface's tests (ui/test/commands.test.ts).
const std::set<std::string_view> kAsync = {
    "vault_open", "vault_create", "vault_inspect", "vault_save", "vault_sync", "vault_strengthen_kdf",
    "vault_quick_unlock", "vault_import", "vault_import_copy", "vault_import_csv", "entry_save",
    "entry_delete", "entry_move", "entry_restore", "health", "attachment_add", "attachment_export",
    "group_add", "group_rename", "group_delete", "group_move", "group_place", "recycle_empty", "qr_decode",
    "qr_decode_file", "otp_apply",
};

TEST(CommandTable, RunsTheSlowCommandsOffTheWindowThread) {
    std::set<std::string_view> names;
    std::set<std::string_view> async;
    for (const auto& c : command_names()) {
        // The second member of what insert returns is false when the name was already in the set.
        EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
        if (c.kind == CommandKind::Async) async.insert(c.name);
    }
    // Comparing whole sets catches both mistakes, a slow command marked Sync and a quick one
    // marked Async.
    EXPECT_EQ(async, kAsync);
}

// Every name reaches a wrapper that answers exactly once; synchronous ones before the table
// returns. With no arguments, each answers something (a reply or a message).
TEST(CommandTable, EveryNameDispatchesAndAnswersOnce) {
    Harness h;
    for (const auto& c : command_names()) {
        int answers = 0;
        std::promise<void> done;
        // The count goes up before set_value, and a wait that finds the future ready sees
        // everything done before it, so answers can be read without a lock even if another thread
        // answered. A second answer let through here would also make set_value throw, as a promise
        // can be fulfilled only once.
        Resolver resolver([&](bool, const std::string&) {
            ++answers;
            done.set_value();
        });
        ASSERT_TRUE(invoke_handler(h.shell, Invocation{std::string(c.name), Payload{}, resolver})) << c.name;
        if (c.kind == CommandKind::Sync) {
            EXPECT_TRUE(resolver.answered()) << c.name;
        }
        // An asynchronous command may answer after invoke_handler has returned. The limit turns a
        // command that never answers into a failure and not an endless wait.
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
        EXPECT_EQ(answers, 1) << c.name;
        // A second answer is refused.
        resolver.reject("again");
        EXPECT_EQ(answers, 1) << c.name;
    }
}

// Case, stray spaces and added letters all make a different name. The handler returns false and
// leaves the resolver untouched, so answering falls to its caller, with the text from
// command_not_found.
TEST(CommandTable, UnknownNamesAreNotHandledAndNotAnswered) {
    Harness h;
    for (std::string name : {"vault_Status", "vault_status ", " vault_status", "", "plugin:clipboard|write_text",
                             "core_versionx", "VAULT_LOCK"}) {
        bool answered = false;
        Resolver resolver([&](bool, const std::string&) { answered = true; });
        EXPECT_FALSE(invoke_handler(h.shell, Invocation{name, Payload{}, resolver})) << name;
        EXPECT_FALSE(answered) << name;
    }
    EXPECT_EQ(command_not_found("vault_Status"), "Command vault_Status not found");
}

TEST(CommandTable, UnregisteredStateIsReportedBeforeArguments) {
    // The false leaves the states unregistered. The calls below also lack their arguments, for
    // instance the id of entry_get, yet the message names the state, so the state is looked up
    // first.
    Harness h(std::nullopt, false);
    EXPECT_EQ(h.call("vault_status").text, "state not managed for field `state` on command `vault_status`");
    EXPECT_EQ(h.call("entry_get").text, "state not managed for field `state` on command `entry_get`");
    EXPECT_EQ(h.call("vault_open").text, "state not managed for field `state` on command `vault_open`");
    EXPECT_EQ(h.call("bridge_forget").text, "state not managed for field `bridge` on command `bridge_forget`");
    // Commands without state work all the same.
    EXPECT_EQ(h.call("core_version").text, "\"0.2.0\"");
}

// A bytes payload has no keys, so the first argument a command asks for is refused by name. A
// command that asks for none, such as core_version, never notices.
TEST(CommandTable, BytesPayloadIsRefusedByName) {
    Harness h;
    Payload bytes;
    bytes.is_bytes = true;
    EXPECT_EQ(h.call("vault_open", bytes).text,
              "invalid args `path` for command `vault_open`: command vault_open expected a value for key path but "
              "the IPC call used a bytes payload");
    EXPECT_EQ(h.call("core_version", bytes).text, "\"0.2.0\"");
}

TEST(CommandTable, SmallBodiesAnswerTheirFixedReplies) {
    // No browser configuration folders in an empty home folder.
    char tmpl[] = "/tmp/quillmar-home-XXXXXX";
    // mkdtemp writes the final name over the X's, so tmpl has to be an array that can be changed
    // and not a pointer to a literal.
    const std::filesystem::path home = ::mkdtemp(tmpl);
    ::setenv("HOME", home.c_str(), 1);
    Harness h;
    // Arguments that a command does not take are ignored.
    EXPECT_EQ(h.call("core_version", R"({"anything": [1, 2]})").text, "\"0.2.0\"");
    EXPECT_EQ(h.call("quick_unlock_info").text, R"({"supported":false,"path":null})");
    EXPECT_EQ(h.call("vault_lock").text, "null");
    EXPECT_EQ(h.call("activity").text, "null");
    EXPECT_EQ(h.call("vault_status").text, R"({"unlocked":false,"path":null,"info":null,"unsaved":false})");
    EXPECT_EQ(h.call("bridge_pending").text, "[]");
    EXPECT_EQ(h.call("bridge_info").text, std::string(R"({"browsers":[],"clients":[],"chromeExtensionId":")") +
                                              QUILLMAR_CHROME_EXTENSION_ID + R"(","supported":false})");
    EXPECT_EQ(h.call("bridge_pair_answer", R"({"clientId": "c", "accept": true})").text,
              "the pairing request has expired");
    EXPECT_EQ(h.call("vault_quick_unlock").text, "enter the master password to unlock");
    std::filesystem::remove_all(home);
}

TEST(CommandTable, SetLanguageSwitchesEveryLaterMessage) {
    Harness h;
    struct Case {
        const char* lang;
        bool portuguese;
    };
    // The text is trimmed, a no-break space included, and counts as Portuguese if it then starts
    // with pt in either case, so ptx passes. A lone p is too short, and the last case starts with
    // Po.
    for (auto [lang, portuguese] : {Case{"pt-PT", true}, Case{"PT-br", true}, Case{"  pt_br \t", true},
                                    Case{"\xc2\xa0pt", true}, Case{"ptx", true}, Case{"en-US", false},
                                    Case{"", false}, Case{"p", false}, Case{"fr", false},
                                    Case{"Portugu\xc3\xaas", false}}) {
        // Building the argument with dump escapes the tab in one of the cases, which may not stand
        // raw inside a JSON string.
        ASSERT_EQ(h.call("set_language", Json{{"lang", lang}}.dump()).text, "null") << lang;
        EXPECT_EQ(core::is_portuguese(), portuguese) << lang;
        EXPECT_EQ(h.call("vault_quick_unlock").text, portuguese ? "escreve a password mestra para desbloquear"
                                                                 : "enter the master password to unlock")
            << lang;
    }
    // A refused argument leaves the flag alone.
    h.call("set_language", R"({"lang": "pt"})");
    // The flag was set to Portuguese just before, so a refused call that reset it to English would
    // show in the next check.
    EXPECT_FALSE(h.call("set_language", R"({"lang": 5})").ok);
    EXPECT_TRUE(core::is_portuguese());
    core::set_language_flag(false);
}

}  // namespace
}  // namespace app
