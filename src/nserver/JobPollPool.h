#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cu {

// Pauses between two status requests of a background job, in milliseconds.
inline constexpr std::array<int, 8> JobPollPauses = {100,  500,  1000,  2000,
                                                     4000, 8000, 16000, 30000};

// The back-off of one polling run: the index is raised before each pause, so
// the first pause is 500 ms and the last one repeats for ever.
class TJobPollSchedule {
public:
    int NextPause() {
        if (FIndex < static_cast<int>(JobPollPauses.size()) - 1)
            ++FIndex;
        return JobPollPauses[FIndex];
    }

private:
    int FIndex = 0;
};

// A small pool of threads for job polling. Threads are started on demand up
// to a limit and joined when the pool is destroyed; a pause of a pool thread
// ends early when the pool stops, so process exit never waits 30 seconds.
class TNServerThreadPool {
public:
    explicit TNServerThreadPool(std::size_t maxThreads);
    ~TNServerThreadPool();
    TNServerThreadPool(const TNServerThreadPool&) = delete;
    TNServerThreadPool& operator=(const TNServerThreadPool&) = delete;

    void Queue(std::function<void()> work);
    // Sleeps `ms` milliseconds (or calls the pause hook); false when the pool
    // is stopping and the caller should give up.
    bool Pause(int ms);
    bool Stopping() const;

    // The pool jobs run on unless told otherwise.
    static TNServerThreadPool& Default();

private:
    void WorkerLoop();

    const std::size_t FMaxThreads;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FStopped; // wakes pauses only
    std::deque<std::function<void()>> FQueue;
    std::vector<std::thread> FThreads;
    std::size_t FIdle = 0;
    bool FStop = false;
};

// Replaces the real sleep of polling pauses (tests count pauses instead of
// waiting for them). An empty hook restores the real sleep. The hook runs on
// the pool thread.
using TJobPauseHook = std::function<void(int ms)>;
void SetJobPauseHook(TJobPauseHook hook);

} // namespace cu
