#include "kdbx/helper_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace kdbx {
namespace {

// A helper is allowed everywhere its creator is but on the creator's processor, and runs; with
// a single processor allowed, it is left as it was and runs all the same.
TEST(HelperThread, LeavesItsCreatorsProcessorWhenThereIsAnother) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "one processor" : "all processors");
        cpu_set_t mine = all;
        if (single) {
            // Pinned to the processor it is on now, so that the creator's processor stays known.
            CPU_ZERO(&mine);
            CPU_SET(::sched_getcpu(), &mine);
            ASSERT_EQ(::sched_setaffinity(0, sizeof mine, &mine), 0);
        } else if (CPU_COUNT(&all) < 2) {
            continue;
        }
        std::atomic<bool> go{false}, ran{false};
        cpu_set_t helper;
        CPU_ZERO(&helper);
        // The helper waits until its mask is read: a thread that ended has none to read.
        std::thread t = start_beside([&] {
            while (!go) std::this_thread::yield();
            ran = true;
        });
        const int got = ::pthread_getaffinity_np(t.native_handle(), sizeof helper, &helper);
        go = true;
        t.join();
        ASSERT_EQ(got, 0);
        EXPECT_TRUE(ran);
        if (single) {
            EXPECT_TRUE(CPU_EQUAL(&helper, &mine));
        } else {
            // The creator's set less one processor (the creator may have moved since).
            EXPECT_EQ(CPU_COUNT(&helper), CPU_COUNT(&all) - 1);
            CPU_OR(&helper, &helper, &all);
            EXPECT_TRUE(CPU_EQUAL(&helper, &all));
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace kdbx
