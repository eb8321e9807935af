/*
 * Runs queued work on a few threads and provides pauses that can be cut short. Queue adds work and
 * starts a thread when too few are idle, WorkerLoop takes items in order, and the destructor stops
 * and joins. FLock guards the queue, the idle count and the stop flag.
 */
#include "nserver/JobPollPool.h"

#include <chrono>

namespace cu {
namespace {

std::mutex HookLock;
TJobPauseHook PauseHook;

// Returns a copy, so the hook runs without HookLock held.
TJobPauseHook CurrentPauseHook() {
    std::lock_guard<std::mutex> g(HookLock);
    return PauseHook;
}

} // namespace

void SetJobPauseHook(TJobPauseHook hook) {
    std::lock_guard<std::mutex> g(HookLock);
    PauseHook = std::move(hook);
}

TNServerThreadPool::TNServerThreadPool(std::size_t maxThreads)
    : FMaxThreads(maxThreads == 0 ? 1 : maxThreads) {}

// Stopping does not discard work: a worker leaves its loop only once the queue is empty, so the
// joins wait for everything queued.
TNServerThreadPool::~TNServerThreadPool() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FStopped.notify_all();
    for (auto& t : FThreads)
        t.join();
}

void TNServerThreadPool::Queue(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> g(FLock);
        FQueue.push_back(std::move(work));
        // A woken worker counts as idle until it takes its item, hence the comparison with the
        // queue length: one idle thread and two items start another thread.
        if (FIdle < FQueue.size() && FThreads.size() < FMaxThreads)
            FThreads.emplace_back([this] { WorkerLoop(); });
    }
    FWake.notify_one();
}

void TNServerThreadPool::WorkerLoop() {
    std::unique_lock<std::mutex> lk(FLock);
    for (;;) {
        ++FIdle;
        FWake.wait(lk, [this] { return FStop || !FQueue.empty(); });
        --FIdle;
        if (FQueue.empty())
            return; // stopping with nothing left to run
        auto work = std::move(FQueue.front());
        FQueue.pop_front();
        lk.unlock();
        // Runs unlocked so that other workers and Queue can proceed. The work must not let an
        // exception escape, which would end the process.
        work();
        lk.lock();
    }
}

bool TNServerThreadPool::Pause(int ms) {
    if (auto hook = CurrentPauseHook()) {
        hook(ms);
        return !Stopping();
    }
    std::unique_lock<std::mutex> lk(FLock);
    FStopped.wait_for(lk, std::chrono::milliseconds(ms), [this] { return FStop; });
    return !FStop;
}

bool TNServerThreadPool::Stopping() const {
    std::lock_guard<std::mutex> g(FLock);
    return FStop;
}

TNServerThreadPool& TNServerThreadPool::Default() {
    static TNServerThreadPool pool(4);
    return pool;
}

} // namespace cu
