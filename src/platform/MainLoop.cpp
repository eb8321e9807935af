/*
 * Hands callbacks from other threads to one main thread through a locked queue. post appends and
 * wakes, run sleeps until there is work and lets pump drain it, and send is a post whose caller
 * waits for the outcome. The process-wide loop and error handler share a separate lock.
 */
#include "platform/MainLoop.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace cu {
namespace {

class QueueMainLoop : public IMainLoop {
public:
    void pump() override {
        // The batch is swapped out and run unlocked, so a callback may post again; that work waits
        // for the next pump.
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(FLock);
            now.swap(FQueue);
        }
        for (auto& fn : now)
            RunPosted(fn);
    }

    // Notified under the lock: once the main thread can see the work, the
    // poster no longer touches this loop, which may then be replaced.
    void post(std::function<void()> fn) override {
        std::lock_guard lock(FLock);
        FQueue.push_back(std::move(fn));
        FWake.notify_all();
    }

    void send(std::function<void()> fn) override {
        if (std::this_thread::get_id() == FMainThread) {
            fn();
            return;
        }
        // Shared because std::function needs a copyable callable and packaged_task only moves. The
        // task stores an exception in its future, so RunPosted never sees it and get() raises it
        // here.
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
        auto done = task->get_future();
        post([task] { (*task)(); });
        done.get();
    }

    void run() override {
        while (true) {
            {
                std::unique_lock lock(FLock);
                FWake.wait(lock, [this] { return FQuit || !FQueue.empty(); });
                // Quit waits for an empty queue, so work already posted still runs; clearing the
                // flag lets run be called again.
                if (FQuit && FQueue.empty()) {
                    FQuit = false;
                    return;
                }
            }
            pump();
        }
    }

    void quit() override {
        std::lock_guard lock(FLock);
        FQuit = true;
        FWake.notify_all();
    }

private:
    const std::thread::id FMainThread = std::this_thread::get_id();
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FQueue;
    bool FQuit = false;
};

std::mutex GLoopLock;
std::shared_ptr<IMainLoop> GLoop;
std::function<void(std::exception_ptr)> GPostedErrorHandler;

} // namespace

void SetPostedErrorHandler(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(GLoopLock);
    GPostedErrorHandler = std::move(handler);
}

void RunPosted(const std::function<void()>& fn) noexcept {
    try {
        fn();
        return;
    } catch (...) {
        std::function<void(std::exception_ptr)> handler;
        {
            std::lock_guard lock(GLoopLock);
            // Copied so that the handler runs without the lock and may itself call MainLoop or
            // SetPostedErrorHandler.
            handler = GPostedErrorHandler;
        }
        try {
            if (handler) {
                handler(std::current_exception());
                return;
            }
            // Without a handler, this sends the original exception to the catches below, where one
            // thrown by the handler also ends.
            throw;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Error in a posted call: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Error in a posted call\n");
        }
    }
}

std::shared_ptr<IMainLoop> CreateQueueMainLoop() {
    return std::make_shared<QueueMainLoop>();
}

IMainLoop& MainLoop() {
    std::lock_guard lock(GLoopLock);
    if (!GLoop)
        GLoop = CreateQueueMainLoop();
    return *GLoop;
}

void SetMainLoop(std::shared_ptr<IMainLoop> loop) {
    std::lock_guard lock(GLoopLock);
    GLoop = std::move(loop);
}

} // namespace cu
