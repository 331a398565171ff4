/*
 * Feeds the restart policy made-up times and compares its answer to each end of the page's
 * process: reload, or lock first and then reload. The address loaded for each answer is pinned as
 * well.
 */
#include "shell/page_restarts.h"

#include <gtest/gtest.h>

#include <vector>

namespace shell {
namespace {

using Answer = PageRestarts::Answer;
constexpr auto R = Answer::Reload, L = Answer::LockAndReload;

TEST(PageRestarts, TheThirdEndWithinAMinuteLocks) {
    // The minute is half open: ends at 0, 30 and 59 lock, but by 60 the first has aged out and
    // only 30 and 60 count.
    const struct {
        const char* what;
        std::vector<int> seconds;  // when each end happens
        std::vector<Answer> answers;
    } cases[] = {
        {"one end", {0}, {R}},
        {"three quick ends, and more", {0, 1, 2, 3}, {R, R, L, L}},
        {"the third just inside the minute", {0, 30, 59}, {R, R, L}},
        {"the first leaves the minute", {0, 30, 60}, {R, R, R}},
        {"spread out", {0, 40, 80, 120, 160}, {R, R, R, R, R}},
        {"a burst long after", {0, 100, 101, 102}, {R, R, R, L}},
    };
    for (const auto& c : cases) {
        // A new object for each row, since earlier ends are remembered. Times are offsets from a
        // zero instant, so nothing sleeps.
        PageRestarts restarts;
        const PageRestarts::Instant start{};
        std::vector<Answer> got;
        for (const int s : c.seconds) got.push_back(restarts.on_end(start + std::chrono::seconds(s)));
        EXPECT_EQ(got, c.answers) << c.what;
    }
}

TEST(PageRestarts, TheAddressTellsThePageWhy) {
    EXPECT_EQ(PageRestarts::address(R), "quillmar://localhost/index.html?restarted=1");
    EXPECT_EQ(PageRestarts::address(L), "quillmar://localhost/index.html?locked=restarted");
}

}  // namespace
}  // namespace shell
