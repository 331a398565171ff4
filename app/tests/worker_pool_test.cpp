#include "app/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace app {
namespace {

using namespace std::chrono_literals;

// Threads start as tasks need them: tasks that wait for each other all run at once, up to the
// pool's size, and the rest wait their turn in order.
TEST(WorkerPool, StartsThreadsAsTasksNeedThem) {
    for (const unsigned size : {1u, 3u}) {
        std::mutex mu;
        std::condition_variable changed;
        unsigned running = 0, most = 0;
        std::vector<int> order;
        {
            WorkerPool pool(size);
            for (int i = 0; i < 6; ++i) {
                pool.submit([&, i] {
                    std::unique_lock lock(mu);
                    order.push_back(i);
                    most = std::max(most, ++running);
                    changed.notify_all();
                    // Holds its thread until as many tasks as the pool has threads run together.
                    changed.wait_for(lock, 2s, [&] { return running >= size || order.size() == 6; });
                    --running;
                    changed.notify_all();
                });
            }
        }  // runs what is queued, then joins
        EXPECT_EQ(most, size);
        ASSERT_EQ(order.size(), 6u);
        if (size == 1) {
            EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        }
    }
}

// A pool on the caller runs each task within submit, on the submitting thread, a task it submits
// in turn included.
TEST(WorkerPool, OnTheCallerRunsEachTaskAsSubmitted) {
    WorkerPool pool(WorkerPool::OnCaller{});
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    pool.submit([&] {
        order.push_back(1);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        pool.submit([&] { order.push_back(2); });
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace app
