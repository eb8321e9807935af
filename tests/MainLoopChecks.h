#pragma once

// What every main-thread loop must do, checked the same way for each one.

#include "platform/MainLoop.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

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

} // namespace cu::test
