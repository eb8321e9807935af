#include "platform/MainLoop.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace cu;

TEST(MainLoop, PostedWorkRunsOnlyWhenPumped) {
    auto loop = CreateQueueMainLoop();
    std::vector<int> order;
    loop->post([&] { order.push_back(1); });
    loop->post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    loop->pump();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainLoop, SendFromAnotherThreadRunsOnTheMainThreadAndCarriesErrors) {
    auto loop = CreateQueueMainLoop();
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    bool raised = false;
    std::thread worker([&] {
        loop->send([&] { ranOn = std::this_thread::get_id(); });
        try {
            loop->send([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            raised = std::string(e.what()) == "boom";
        }
        loop->quit();
    });
    loop->run();
    worker.join();
    EXPECT_EQ(ranOn, mainId);
    EXPECT_TRUE(raised);
}

TEST(MainLoop, SendOnTheMainThreadRunsAtOnce) {
    auto loop = CreateQueueMainLoop();
    int n = 0;
    loop->send([&] { ++n; });
    EXPECT_EQ(n, 1);
}
