#pragma once

// What every main-thread loop must do, checked the same way for each one.

#include "platform/MainLoop.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cu::test {

// A worker's send runs on the loop's thread, an exception it raises comes back
// to the worker, and quit from the worker ends run.
inline void CheckSendFromWorker(IMainLoop& loop) {
    const auto loopThread = std::this_thread::get_id();
    std::thread::id ranOn;
    bool raised = false;
    std::thread worker([&] {
        loop.send([&] { ranOn = std::this_thread::get_id(); });
        try {
            loop.send([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            raised = std::string(e.what()) == "boom";
        }
        loop.quit();
    });
    loop.run();
    worker.join();
    EXPECT_EQ(ranOn, loopThread);
    EXPECT_TRUE(raised);
}

// A posted call that raises is handed to the posted-error handler and the
// calls queued after it still run.
inline void CheckPostedFailureIsReported(IMainLoop& loop) {
    std::vector<std::string> reported;
    SetPostedErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    bool after = false;
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post([&] { after = true; });
    loop.post([&] { loop.quit(); });
    loop.run();
    SetPostedErrorHandler(nullptr);
    EXPECT_TRUE(after);
    EXPECT_EQ(reported, std::vector<std::string>{"boom"});
}

} // namespace cu::test
