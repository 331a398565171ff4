/*
 * Holds the web view to the app's own address: one table of addresses runs through the origin
 * check and through page and frame navigation, which must agree on every row. New windows are
 * refused even for that address.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Navigation, OnlyOurOriginLoads) {
    struct Case {
        std::string_view url;
        bool own;
    };
    // After the host may come the end, a slash or a query. A longer host name, a port, or a user
    // part before another host makes the address foreign, so a plain prefix match would wrongly
    // accept three of these rows.
    const Case cases[] = {
        {"quillmar://localhost", true},
        {"quillmar://localhost/", true},
        {"quillmar://localhost/index.html?demo=en#top", true},
        {"quillmar://localhost?x", true},
        {"quillmar://localhost.example.com/", false},
        {"quillmar://localhost:8080/", false},
        {"quillmar://localhost@example.com/", false},
        {"quillmar://other/", false},
        {"https://localhost/", false},
        {"http://example.com/quillmar://localhost/", false},
        {"file:///home/user/vault.kdbx", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_origin(c.url), c.own) << c.url;
        EXPECT_EQ(allow_navigation(NavigationKind::Page, c.url), c.own) << c.url;
        EXPECT_EQ(allow_navigation(NavigationKind::Frame, c.url), c.own) << c.url;
    }
}

TEST(Navigation, NewWindowsNeverOpen) {
    EXPECT_FALSE(allow_navigation(NavigationKind::NewWindow, "quillmar://localhost/index.html"));
    EXPECT_FALSE(allow_navigation(NavigationKind::NewWindow, "https://example.com/"));
}

}  // namespace
}  // namespace shell
