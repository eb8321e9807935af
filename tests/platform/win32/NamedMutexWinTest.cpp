/*
 * Tests that a named mutex marks its name as taken for as long as some process holds it. Names are
 * probed and created here while a helper program holds one in a second process, which is then
 * killed to see the name come free. Names carry this process's id, so test programs running side
 * by side do not collide.
 */
#include "TestEnv.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

using namespace cu;
using R = NamedMutex::CreateResult;

namespace {

// The exit code 9 is what WaitForChild later returns for the killed process. A failed assertion
// here leaves only this helper, not the calling test.
void Kill(int pid) {
    win::THandle h(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
    ASSERT_TRUE(h);
    ::TerminateProcess(h.Get(), 9);
}

std::string UniqueName(const char* what) {
    return std::string("Orvant Soft Mutex: test ") + what + " " +
           std::to_string(CurrentProcessId());
}

} // namespace

TEST(NamedMutexWin, CreateTellsExistingApartAndCloseFreesTheName) {
    const std::string name = UniqueName("a/b");
    EXPECT_FALSE(NamedMutex::Exists(name));
    std::unique_ptr<NamedMutex> first, second;
    ASSERT_EQ(NamedMutex::Create(name, first), R::Created);
    EXPECT_TRUE(NamedMutex::Exists(name));
    EXPECT_EQ(NamedMutex::Create(name, second), R::AlreadyExists);
    EXPECT_FALSE(second);
    EXPECT_TRUE(NamedMutex::Exists(name));
    first->Close();
    EXPECT_FALSE(NamedMutex::Exists(name));
    EXPECT_EQ(NamedMutex::Create(name, second), R::Created);
    // The system keeps "\" for its namespaces: such a name is refused.
    std::unique_ptr<NamedMutex> bad;
    EXPECT_EQ(NamedMutex::Create("a\\b\\c", bad), R::Failed);
}

TEST(NamedMutexWin, HolderInAnotherProcess) {
    const std::string name = UniqueName("held elsewhere");
    const int pid = StartProcess(test::Tool("hold_mutex"), "\"" + name + "\"");
    ASSERT_GT(pid, 0);
    auto holder = ProcessHandle::Open(pid);
    ASSERT_TRUE(holder);
    // The child needs time to create its mutex. Waiting on its process for 10 ms paces the polling
    // and ends the test if the child dies early, instead of looping forever.
    while (!NamedMutex::Exists(name))
        ASSERT_EQ(holder->Wait(10), ProcessHandle::WaitResult::TimedOut) << "the holder ended";
    const int refused = StartProcess(test::Tool("hold_mutex"), "\"" + name + "\"");
    // The helper program exits with 3 when the name is already held.
    EXPECT_EQ(WaitForChild(refused), 3);
    std::unique_ptr<NamedMutex> m;
    EXPECT_EQ(NamedMutex::Create(name, m), R::AlreadyExists);
    Kill(pid);
    EXPECT_EQ(WaitForChild(pid), 9);
    EXPECT_FALSE(NamedMutex::Exists(name));
    EXPECT_EQ(NamedMutex::Create(name, m), R::Created);
}

TEST(NamedMutexWin, StartedProgramsDoNotInheritIt) {
    const std::string name = UniqueName("inherited?");
    std::unique_ptr<NamedMutex> m;
    ASSERT_EQ(NamedMutex::Create(name, m), R::Created);
    const int pid = StartProcess(test::Tool("hold_mutex"), "\"" + UniqueName("other") + "\"");
    ASSERT_GT(pid, 0);
    // The child was started while the mutex was open. Had it inherited the handle, the name would
    // outlive this close.
    m->Close();
    EXPECT_FALSE(NamedMutex::Exists(name));
    Kill(pid);
    WaitForChild(pid);
}
