#include "TestEnv.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(ProcessWin, WaitTellsEndedFromTimedOutAndGivesTheExitCode) {
    const int pid = StartProcess(test::Tool("hold_mutex"), "\"Orvant Soft Mutex: wait test\"");
    ASSERT_GT(pid, 0);
    auto h = ProcessHandle::Open(pid);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Wait(0), ProcessHandle::WaitResult::TimedOut);
    {
        win::THandle killer(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
        ASSERT_TRUE(killer);
        ::TerminateProcess(killer.Get(), 42);
    }
    EXPECT_EQ(h->Wait(-1), ProcessHandle::WaitResult::Ended);
    EXPECT_EQ(h->Wait(0), ProcessHandle::WaitResult::Ended);
    EXPECT_EQ(WaitForChild(pid), 42);
    // Taken once: the id is no child of ours any more.
    EXPECT_EQ(WaitForChild(pid), -1);
}

TEST(ProcessWin, ExitCodesAndFailures) {
    const int pid = StartProcess(test::Tool("hold_mutex"), ""); // no name: ends with 2
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid), 2);
    EXPECT_EQ(StartProcess("C:\\nonexistent\\program.exe", "/A"), 0);
    EXPECT_FALSE(ProcessHandle::Open(0));
    auto self = ProcessHandle::Open(CurrentProcessId());
    ASSERT_TRUE(self);
    self->Close();
    EXPECT_EQ(self->Wait(0), ProcessHandle::WaitResult::Failed);
}

TEST(ProcessWin, ExecutablePathIsThisProgram) {
    const std::string path = ExecutablePath();
    EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
    EXPECT_EQ(path.rfind("\\\\?\\", 0), std::string::npos) << path;
}

// Under the tests no debugger takes a crashed program (scripts/test-windows
// turns Wine's off): it ends at once with its exception code, and its suite
// fails instead of hanging.
TEST(ProcessWin, CrashedChildEndsAtOnceWithItsExceptionCode) {
    const int pid = StartProcess(test::Tool("crash_on_purpose"), "");
    ASSERT_GT(pid, 0);
    if (auto h = ProcessHandle::Open(pid);
        h && h->Wait(30000) != ProcessHandle::WaitResult::Ended) {
        ADD_FAILURE() << "the crashed program is held, most likely by a debugger";
        win::THandle killer(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
        ::TerminateProcess(killer.Get(), 1);
    }
    EXPECT_EQ(static_cast<DWORD>(WaitForChild(pid)),
              static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}
