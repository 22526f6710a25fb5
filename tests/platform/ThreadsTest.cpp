#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace reel {
namespace {

TEST(Threads, ShareOfTheCoresRoundsToNearestAndKeepsOne) {
    struct Case {
        int cores, percent, threads;
    } cases[] = {
        {1, 100, 1}, {1, 50, 1}, {1, 10, 1},
        {2, 100, 2}, {2, 50, 1}, {2, 70, 1}, {2, 75, 2}, {2, 80, 2},
        {3, 50, 2},                        // 1.5 rounds up
        {4, 60, 2}, {4, 70, 3}, {8, 50, 4}, {8, 90, 7}, {16, 100, 16},
        {8, 0, 1}, {8, -20, 1},            // below 1 % counts as 1 %
        {8, 250, 8},                       // above 100 % counts as 100 %
        {0, 100, 1}, {-3, 100, 1},         // no cores counts as one
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadsForShare(c.cores, c.percent), c.threads) << c.cores << " cores, " << c.percent << " %";
}

TEST(Threads, UsableCoresFollowTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(UsableCores(), CPU_COUNT(&saved));
    // Narrowed to one core, the process has one core to use.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableCores(), 1);
    EXPECT_EQ(ThreadsForCpuUsage(100), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
}  // namespace reel
