#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace cu {

// The main (user-interface) thread's loop. Work from other threads reaches the
// main thread only through post/send; waits on the main thread call pump so
// windows stay responsive.
class IMainLoop {
public:
    virtual ~IMainLoop() = default;
    // Runs what is queued now, without waiting. Main thread only.
    virtual void pump() = 0;
    // Queues `fn` for the main thread and returns at once.
    virtual void post(std::function<void()> fn) = 0;
    // Runs `fn` on the main thread and waits for it; an exception it raises is
    // raised again in the caller. Called on the main thread, runs it directly.
    virtual void send(std::function<void()> fn) = 0;
    // Runs queued work until quit. Main thread only.
    virtual void run() = 0;
    // Makes run return (from any thread).
    virtual void quit() = 0;
};

// Where an exception that escapes a posted call goes: the loop carries on
// with the next call and hands the exception here (never through the
// toolkit's own loop). Until one is set, a line on standard error.
void SetPostedErrorHandler(std::function<void(std::exception_ptr)> handler);
// Runs one posted call with that protection. Loop implementations use it.
void RunPosted(const std::function<void()>& fn) noexcept;

// Plain queue: the loop of the text interface and of tests. The thread that
// creates it is its main thread.
std::shared_ptr<IMainLoop> CreateQueueMainLoop();

// The process-wide loop; a queue loop is made on first use when none was set.
IMainLoop& MainLoop();
void SetMainLoop(std::shared_ptr<IMainLoop> loop);

} // namespace cu
