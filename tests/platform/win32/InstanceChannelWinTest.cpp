#include "TestEnv.h"
#include "platform/InstanceChannel.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"
#include "support/win32/SessionWindow.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

using namespace cu;

namespace {

// Requests as they arrive, and a way to wait for the n-th.
struct TReceived {
    std::mutex lock;
    std::vector<std::string> requests;
    std::vector<std::promise<void>> arrived = std::vector<std::promise<void>>(8);

    void Add(const std::string& r) {
        std::lock_guard g(lock);
        requests.push_back(r);
        if (requests.size() <= arrived.size())
            arrived[requests.size() - 1].set_value();
    }
    void WaitFor(size_t n) { arrived[n - 1].get_future().wait(); }
};

} // namespace

TEST(InstanceChannelWin, RequestsFromAnotherProcessAndTheRegisteredMessage) {
    const std::string name =
        "Orvant Soft Mutex: ClientUpdater_chan" + std::to_string(CurrentProcessId());
    TReceived got;
    auto channel = TInstanceChannel::Listen(name, [&](const std::string& r) { got.Add(r); });
    ASSERT_TRUE(channel);
    // One listener per name.
    EXPECT_FALSE(TInstanceChannel::Listen(name, [](const std::string&) {}));

    const int pid = StartProcess(test::Tool("instance_send"), "\"" + name + "\" Other");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid), 0);
    got.WaitFor(1);

    // Other programs of the client broadcast the message registered under the name.
    const UINT msg = static_cast<UINT>(std::stoul(TInstanceChannel::Address(name)));
    EXPECT_EQ(msg, ::RegisterWindowMessageW(Widen(name).c_str()));
    ::PostMessageW(HWND_BROADCAST, msg, 0, 0);
    got.WaitFor(2);
    EXPECT_TRUE(TInstanceChannel::Send(name, std::string(10000, 'x')));
    got.WaitFor(3);
    {
        std::lock_guard g(got.lock);
        ASSERT_EQ(got.requests.size(), 3u);
        EXPECT_EQ(got.requests[0], "Other");
        EXPECT_EQ(got.requests[1], TInstanceChannel::kRegisteredMessageRequest);
        EXPECT_EQ(got.requests[2], std::string(4096, 'x')); // cut to the bound
    }
    channel.reset();
    EXPECT_FALSE(TInstanceChannel::Send(name, "x"));
}

// The end of the session reaches the reaction; the window then holds the
// process for the orderly close, so this runs once per test program.
TEST(InstanceChannelWin, EndOfTheSessionCallsTheReaction) {
    std::promise<void> ended;
    WatchSessionEnd([&] { ended.set_value(); });
    const HWND hwnd = test::SessionWindowOfThisProcess();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // A session end that was called off changes nothing.
    EXPECT_EQ(::SendMessageW(hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    ::PostMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    ended.get_future().wait();
}
