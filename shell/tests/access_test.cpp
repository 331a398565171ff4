/*
 * Checks the access rules from the tables up to the decisions made with them. The first test pins
 * what the interface is granted, and the gate tests then ask for decisions with those tables, as
 * built and with extra grants. The last two cover the pattern matching and the check of an address
 * to open, which takes the grants that gate returned. Each test builds its own tables, so a change
 * in one does not reach another.
 */
#include "shell/access.h"

#include <gtest/gtest.h>

#include <numeric>

namespace shell {
namespace {

constexpr std::string_view kPage = "quillmar://localhost/index.html";
// Stands for a page outside our origin.
constexpr std::string_view kRemote = "https://example.com/";

// Pins the size and shape of the grant, so that a command added or removed by accident shows up
// here. A deliberate change must update the counts.
TEST(AccessTables, CompileTheInterfaceGrant) {
    const auto tables = interface_access_tables();
    // There are six more grants than keys because one command can hold several, such as the three
    // of plugin:dialog|message.
    EXPECT_EQ(tables.allowed.size(), 101u);
    const auto grants = std::accumulate(tables.allowed.begin(), tables.allowed.end(), std::size_t{0},
                                        [](std::size_t n, const auto& kv) { return n + kv.second.size(); });
    EXPECT_EQ(grants, 107u);
    EXPECT_TRUE(tables.denied.empty());
    EXPECT_TRUE(tables.global_scopes.empty());
    EXPECT_FALSE(tables.own_commands);
    for (const auto& [key, list] : tables.allowed) {
        for (const auto& g : list) {
            EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
            EXPECT_TRUE(g.webviews.empty()) << key;
            EXPECT_EQ(g.origin, CallOrigin::Local) << key;
            // Comparing the two truth values checks both directions: open_url must have a scope,
            // and no other command may have one.
            EXPECT_EQ(g.scope.has_value(), key == "plugin:opener|open_url") << key;
        }
    }
    // An assertion, since at(1) below would throw if the table were empty.
    ASSERT_EQ(tables.command_scopes.size(), 1u);
    const auto& scope = tables.command_scopes.at(1);
    EXPECT_EQ(scope.allowed, (std::vector<nlohmann::json>{{{"url", "https://*"}}, {{"url", "http://*"}}}));
    EXPECT_TRUE(scope.denied.empty());
}

// Runs one table of callers through gate: each row names a command, a window and a page, and
// expects either an exact refusal or a number of grants.
TEST(Gate, DecidesFromTheTables) {
    const auto tables = interface_access_tables();
    // `grants` is compared for admitted rows only, so refused rows leave it at 0.
    struct Case {
        std::string_view key;
        std::string_view window;
        std::string_view page;
        std::string_view refusal;  // empty: admitted
        std::size_t grants = 0;
    };
    const Case cases[] = {
        {"plugin:dialog|open", "main", kPage, "", 1},
        {"plugin:dialog|save", "main", kPage, "", 1},
        {"plugin:dialog|message", "main", kPage, "", 3},
        {"plugin:event|listen", "main", kPage, "", 2},
        {"plugin:event|unlisten", "main", kPage, "", 2},
        {"plugin:opener|open_url", "main", kPage, "", 1},
        {"plugin:window|title", "main", kPage, "", 1},
        {"plugin:clipboard-manager|read_text", "main", kPage, "Command plugin:clipboard-manager|read_text not allowed by ACL"},
        {"plugin:clipboard-manager|write_text", "main", kPage, "Command plugin:clipboard-manager|write_text not allowed by ACL"},
        {"plugin:clipboard-manager|write_secret", "main", kPage, "Command plugin:clipboard-manager|write_secret not allowed by ACL"},
        {"plugin:clipboard-manager|clear", "main", kPage, "Command plugin:clipboard-manager|clear not allowed by ACL"},
        {"plugin:window|close", "main", kPage, "Command plugin:window|close not allowed by ACL"},
        {"plugin:window|set_title", "main", kPage, "Command plugin:window|set_title not allowed by ACL"},
        {"plugin:webview|create_webview", "main", kPage, "Command plugin:webview|create_webview not allowed by ACL"},
        {"plugin:app|exit", "main", kPage, "Command plugin:app|exit not allowed by ACL"},
        {"plugin:opener|open_path", "main", kPage, "Command plugin:opener|open_path not allowed by ACL"},
        {"plugin:opener|reveal_item_in_dir", "main", kPage, "Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
        {"plugin:unknown|thing", "main", kPage, "Command plugin:unknown|thing not allowed by ACL"},
        {"plugin:dialog", "main", kPage, "Command plugin:dialog not allowed by ACL"},
        // Labels match whole and with case.
        {"plugin:dialog|open", "other", kPage, "Command plugin:dialog|open not allowed by ACL"},
        {"plugin:dialog|open", "Main", kPage, "Command plugin:dialog|open not allowed by ACL"},
        {"plugin:dialog|open", "main2", kPage, "Command plugin:dialog|open not allowed by ACL"},
        // A remote page gets nothing, in any window.
        {"plugin:dialog|open", "main", kRemote, "Command plugin:dialog|open not allowed by ACL"},
        {"plugin:dialog|open", "main", "quillmar://localhost.example.com/", "Command plugin:dialog|open not allowed by ACL"},
        {"vault_open", "main", kRemote, "Command vault_open not allowed by ACL"},
        // Our own commands pass for local pages in any window; unknown names go on to the table.
        {"vault_open", "main", kPage, ""},
        {"vault_open", "other", kPage, ""},
        {"no_such_command", "main", kPage, ""},
    };
    for (const auto& c : cases) {
        // The empty middle value is the webview label, so these rows are decided by window and
        // page.
        const auto pass = gate(tables, c.key, Caller{c.window, "", c.page});
        if (c.refusal.empty()) {
            // Must stop the test on failure, because the next lines read through `pass`.
            ASSERT_TRUE(pass) << c.key << ": " << pass.error();
            EXPECT_EQ(pass->grants.size(), c.grants) << c.key;
            // Names beginning with "plugin:" must take the service route and our own commands must
            // not; the equality tests both.
            EXPECT_EQ(pass->route == GatePass::Route::Service, c.key.starts_with("plugin:")) << c.key;
        } else {
            ASSERT_FALSE(pass) << c.key << " from " << c.window << " " << c.page;
            // The whole text is compared, so rewording a refusal in gate breaks these rows.
            EXPECT_EQ(pass.error(), c.refusal);
        }
    }
    // The key is split at "|" once its "plugin:" prefix is off: "plugin:event|listen" gives
    // "event" and "listen".
    const auto listen = gate(tables, "plugin:event|listen", Caller{"main", "", kPage});
    EXPECT_EQ(listen->service, "event");
    EXPECT_EQ(listen->command, "listen");
}

// The interface's own tables hold no denials and no remote grants, so this test adds them to its
// copy to reach those branches.
TEST(Gate, DeniedTableAndRemoteGrantsAreHonoured) {
    auto tables = interface_access_tables();
    // The command keeps its allowed grant, so the refusal below shows that a denial wins over it.
    // The window pattern "*" covers "main".
    tables.denied["plugin:dialog|open"].push_back(CommandGrant{{"*"}, {}, CallOrigin::Local, {}, {}});
    tables.allowed["plugin:dialog|save"].push_back(CommandGrant{{"main"}, {}, CallOrigin::Remote, "https://example.com/*", {}});
    EXPECT_FALSE(gate(tables, "plugin:dialog|open", Caller{"main", "", kPage}));
    EXPECT_TRUE(gate(tables, "plugin:dialog|save", Caller{"main", "", "https://example.com/x"}));
    EXPECT_FALSE(gate(tables, "plugin:dialog|save", Caller{"main", "", "https://example.org/x"}));
    // A webview pattern admits on its own.
    tables.allowed["plugin:dialog|message"].push_back(CommandGrant{{}, {"side"}, CallOrigin::Local, {}, {}});
    // The interface's grants name the window "main", so from "other" they do not count; the single
    // grant left is the one for the webview "side".
    EXPECT_EQ(gate(tables, "plugin:dialog|message", Caller{"other", "side", kPage})->grants.size(), 1u);
}

// The pattern has to cover the text from its first to its last character: "main" does not match
// "mainx".
TEST(Glob, MatchesTheWholeTextWithCase) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    // In "a.kdbx.kdbx" the star must reach past the first ".kdbx" for the pattern to end with the
    // text. A star also matches nothing, as "a**" against "a" shows.
    const Case cases[] = {
        {"main", "main", true}, {"main", "mai", false}, {"main", "mainx", false}, {"*", "", true},
        {"https://*", "https://a/b/c", true}, {"https://*", "HTTPS://a", false}, {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false}, {"*.kdbx", "a.kdbx.kdbx", true}, {"a**", "a", true}, {"", "", true}, {"", "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Takes the grants from gate and passes them on, in the order a real call needs: first the command
// is admitted, then its address is checked against the scope.
TEST(OpenUrl, OnlyHttpAndHttpsWithoutAProgram) {
    const auto tables = interface_access_tables();
    const auto pass = gate(tables, "plugin:opener|open_url", Caller{"main", "", kPage});
    ASSERT_TRUE(pass);
    struct Case {
        std::string_view url;
        // The program asked to open the address; without a value none is named.
        std::optional<std::string_view> program;
        std::string_view refusal;
    };
    const Case cases[] = {
        {"https://example.com/help", {}, ""},
        {"http://example.com/", {}, ""},
        {"mailto:someone@example.com", {}, "Not allowed to open url mailto:someone@example.com"},
        {"tel:+351000000", {}, "Not allowed to open url tel:+351000000"},
        {"HTTPS://example.com/", {}, "Not allowed to open url HTTPS://example.com/"},
        {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
        {"https://example.com/", "firefox", "Not allowed to open url https://example.com/ with firefox"},
    };
    for (const auto& c : cases) {
        const auto r = check_open_url(tables, pass->grants, c.url, c.program);
        if (c.refusal.empty()) {
            EXPECT_TRUE(r) << c.url;
        } else {
            ASSERT_FALSE(r) << c.url;
            // The refusal repeats the address as given and, when a program was named, adds "with"
            // and that name.
            EXPECT_EQ(r.error(), c.refusal);
        }
    }
    // Without the scope of a grant nothing is admitted.
    EXPECT_FALSE(check_open_url(tables, {}, "https://example.com/", {}));
}

}  // namespace
}  // namespace shell
