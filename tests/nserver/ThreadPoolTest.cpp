/*
 * Checks the growing poll pauses of the schedule, and that destroying the thread pool finishes
 * queued work yet cuts a pause short.
 */
#include "nserver/JobPollPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace cu {
namespace {

TEST(JobPollSchedule, RaisesIndexBeforeEachPauseAndStaysAtTheLast) {
    TJobPollSchedule s;
    std::vector<int> got;
    for (int i = 0; i < 9; ++i)
        got.push_back(s.NextPause());
    // Pauses double from 500 to 16000, then stop at 30000 instead of reaching 32000.
    EXPECT_EQ(got, (std::vector<int>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

TEST(NServerThreadPool, RunsMoreWorkThanThreadsAndStopsPauses) {
    // Declared outside the pool's scope because the jobs hold references to both until the pool is
    // destroyed.
    std::atomic<int> done{0};
    std::promise<bool> paused;
    {
        TNServerThreadPool pool(2);
        for (int i = 0; i < 10; ++i)
            pool.Queue([&] { ++done; });
        // A long pause must end when the pool goes away.
        pool.Queue([&] { paused.set_value(pool.Pause(60 * 60 * 1000)); });
    }
    EXPECT_EQ(done.load(), 10);
    EXPECT_FALSE(paused.get_future().get());
}

} // namespace
} // namespace cu
