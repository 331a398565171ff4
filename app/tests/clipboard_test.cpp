#include "app/clipboard.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;

// Waits until the clipboard holds `want`, for at most `limit`.
bool eventually(testing::FakeApp& app, const std::string& want, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (app.text() == want) return true;
        std::this_thread::sleep_for(20ms);
    }
    return app.text() == want;
}

TEST(Clipboard, ClearsOnlyItsOwnText) {
    testing::FakeApp app;
    // Delay 0: cleared right after the copy.
    ASSERT_EQ(copy_to_clipboard_with_clear(app, kdbx::SecureString("secret-0"), 0).value(), 0u);
    EXPECT_TRUE(eventually(app, "", 2s));

    // Something copied since is left alone.
    ASSERT_TRUE(copy_to_clipboard_with_clear(app, kdbx::SecureString("secret-1"), 1));
    ASSERT_TRUE(app.clipboard_write("copied by hand"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(app.text(), "copied by hand");

    // A then B: A's clearing finds B and leaves it; B's clears B at its own time.
    ASSERT_TRUE(copy_to_clipboard_with_clear(app, kdbx::SecureString("A"), 1));
    ASSERT_TRUE(copy_to_clipboard_with_clear(app, kdbx::SecureString("B"), 2));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(app.text(), "B");
    EXPECT_TRUE(eventually(app, "", 2s));
}

TEST(Clipboard, LockingClearsAPendingCopyButNotTheUsersOwn) {
    testing::Harness h;
    // Copied with a long delay: the lock takes it off the clipboard at once.
    ASSERT_TRUE(copy_to_clipboard_with_clear(h.app, kdbx::SecureString("secret-lock"), 600));
    ASSERT_EQ(h.app.text(), "secret-lock");
    ASSERT_TRUE(h.call("vault_lock").ok);
    EXPECT_EQ(h.app.text(), "");

    // What the user copied since is theirs: neither the lock nor the quit clears it.
    ASSERT_TRUE(copy_to_clipboard_with_clear(h.app, kdbx::SecureString("secret-2"), 600));
    ASSERT_TRUE(h.app.clipboard_write("copied by hand"));
    ASSERT_TRUE(h.call("vault_lock").ok);
    clear_copied_secret(h.app);
    EXPECT_EQ(h.app.text(), "copied by hand");

    // A copy whose timer has already cleared it is no longer ours: copied by hand later, it stays.
    ASSERT_TRUE(copy_to_clipboard_with_clear(h.app, kdbx::SecureString("same"), 0));
    ASSERT_TRUE(eventually(h.app, "", 2s));
    ASSERT_TRUE(h.app.clipboard_write("same"));
    clear_copied_secret(h.app);
    EXPECT_EQ(h.app.text(), "same");
}

TEST(Clipboard, FailedWriteAnswersTheServiceMessage) {
    testing::FakeApp app;
    app.refuse_writes = true;
    auto r = copy_to_clipboard_with_clear(app, kdbx::SecureString("x"), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the clipboard is busy");
}

}  // namespace
}  // namespace app
