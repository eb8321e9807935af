/*
 * Checks the queue-based main loop: posted calls wait for pump and run in order, while send
 * completes its call before returning.
 */
#include "platform/MainLoop.h"
#include "MainLoopChecks.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace cu;

TEST(MainLoop, PostedWorkRunsOnlyWhenPumped) {
    auto loop = CreateQueueMainLoop();
    std::vector<int> order;
    loop->post([&] { order.push_back(1); });
    loop->post([&] { order.push_back(2); });
    // Still empty here, which shows that post only queues.
    EXPECT_TRUE(order.empty());
    loop->pump();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainLoop, SendFromAnotherThreadRunsOnTheMainThreadAndCarriesErrors) {
    auto loop = CreateQueueMainLoop();
    test::CheckSendFromWorker(*loop);
}

TEST(MainLoop, SendOnTheMainThreadRunsAtOnce) {
    auto loop = CreateQueueMainLoop();
    int n = 0;
    // No pump follows, so a send that merely queued the call would leave n at 0.
    loop->send([&] { ++n; });
    EXPECT_EQ(n, 1);
}

TEST(MainLoop, AFailingPostedCallIsReportedAndTheQueueGoesOn) {
    auto loop = CreateQueueMainLoop();
    test::CheckPostedFailureIsReported(*loop);
}
