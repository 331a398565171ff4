#include "shell/main_handoff.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(MainHandoff, WorkTheWaitGaveUpOnNeverRunsAndStartedWorkIsWaitedFor) {
    std::vector<MainTask> queue;
    const std::function<void(MainTask)> hold = [&](MainTask t) { queue.push_back(std::move(t)); };
    bool ran = false;

    // The main thread is busy past the limit: nothing, and the late turn does nothing either.
    const auto late = run_on_main_and_wait<bool>(hold, [&](auto p) { ran = true; p->set_value(true); }, 50ms);
    EXPECT_FALSE(late);
    ASSERT_EQ(queue.size(), 1u);
    queue.front()();
    EXPECT_FALSE(ran);

    // Work that started before the limit and ends after it still answers.
    std::thread main;
    std::promise<void> started;
    const std::function<void(MainTask)> slow = [&](MainTask t) {
        main = std::thread(std::move(t));
        started.get_future().wait();
    };
    const auto answer = run_on_main_and_wait<int>(slow, [&](auto p) {
        started.set_value();
        std::this_thread::sleep_for(200ms);
        p->set_value(7);
    }, 50ms);
    main.join();
    EXPECT_EQ(answer, 7);

    // In time: the answer.
    const std::function<void(MainTask)> now = [](MainTask t) { t(); };
    EXPECT_EQ(run_on_main_and_wait<int>(now, [](auto p) { p->set_value(3); }, 50ms), 3);
}

}  // namespace
}  // namespace shell
