#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

using namespace cu;

TEST(Process, WaitTellsEndedFromTimedOut) {
    const int pid = StartProcess("/bin/sleep", "30");
    ASSERT_GT(pid, 0);
    auto h = ProcessHandle::Open(pid);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Wait(0), ProcessHandle::WaitResult::TimedOut);
    kill(pid, SIGKILL);
    EXPECT_EQ(h->Wait(60000), ProcessHandle::WaitResult::Ended);
    // Still a zombie until reaped: waiting again reports the end again.
    EXPECT_EQ(h->Wait(0), ProcessHandle::WaitResult::Ended);
    EXPECT_EQ(WaitForChild(pid), -1); // ended by a signal
}

TEST(Process, AProcessThatAlreadyEndedIsSeenEnded) {
    const int pid = StartProcess("/bin/true", "");
    ASSERT_GT(pid, 0);
    auto h = ProcessHandle::Open(pid); // a zombie can still be opened
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Wait(60000), ProcessHandle::WaitResult::Ended);
    EXPECT_EQ(WaitForChild(pid), 0);
    // Reaped: the id names no process any more.
    EXPECT_FALSE(ProcessHandle::Open(pid));
}

TEST(Process, ClosedHandleFailsToWait) {
    auto h = ProcessHandle::Open(CurrentProcessId());
    ASSERT_TRUE(h);
    h->Close();
    EXPECT_EQ(h->Wait(0), ProcessHandle::WaitResult::Failed);
}

TEST(Process, NoHandleForImpossibleIds) {
    EXPECT_FALSE(ProcessHandle::Open(0));
    EXPECT_FALSE(ProcessHandle::Open(-5));
}

TEST(Process, ExecutablePathIsThisProgram) {
    EXPECT_NE(ExecutablePath().find("test_platform"), std::string::npos);
}
