#include "platform/NamedMutex.h"
#include "TestEnv.h"
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>

using namespace cu;
using R = NamedMutex::CreateResult;

TEST(NamedMutex, CreateTellsExistingApartAndCloseFreesTheName) {
    test::UserEnv env;
    const std::string name = "Orvant Soft Mutex: ClientUpdater_a/b\\c";
    EXPECT_FALSE(NamedMutex::Exists(name));

    std::unique_ptr<NamedMutex> first, second;
    ASSERT_EQ(NamedMutex::Create(name, first), R::Created);
    ASSERT_TRUE(first);
    EXPECT_TRUE(NamedMutex::Exists(name));
    EXPECT_EQ(NamedMutex::Create(name, second), R::AlreadyExists);
    EXPECT_FALSE(second);
    // Testing for it does not take it away from its holder.
    EXPECT_TRUE(NamedMutex::Exists(name));

    first->Close();
    EXPECT_FALSE(NamedMutex::Exists(name));
    EXPECT_EQ(NamedMutex::Create(name, second), R::Created);
    EXPECT_FALSE(NamedMutex::Exists("another name"));
}

TEST(NamedMutex, LivesInThePrivateRuntimeFolder) {
    test::UserEnv env;
    EXPECT_EQ(NamedMutex::FilePath("x/y").rfind((env.Dir() / "run") + "/", 0), 0u);
    EXPECT_EQ(NamedMutex::FilePath("x/y").find('/', (env.Dir() / "run").size() + 1),
              std::string::npos);
}

// A holder in another process counts, and its death frees the name.
TEST(NamedMutex, HolderInAnotherProcess) {
    test::UserEnv env;
    const std::string name = "held elsewhere";
    const int pid = StartProcess(test::Tool("hold_mutex"), "\"" + name + "\"");
    ASSERT_GT(pid, 0);
    auto holder = ProcessHandle::Open(pid);
    ASSERT_TRUE(holder);
    while (!NamedMutex::Exists(name))
        ASSERT_EQ(holder->Wait(10), ProcessHandle::WaitResult::TimedOut) << "the holder ended";
    // A second holder process is refused.
    const int refused = StartProcess(test::Tool("hold_mutex"), "\"" + name + "\"");
    EXPECT_EQ(WaitForChild(refused), 3);
    std::unique_ptr<NamedMutex> m;
    EXPECT_EQ(NamedMutex::Create(name, m), R::AlreadyExists);
    kill(pid, SIGKILL);
    WaitForChild(pid);
    EXPECT_FALSE(NamedMutex::Exists(name));
    EXPECT_EQ(NamedMutex::Create(name, m), R::Created);
}

// A program started while the mutex is held must not hold it on: the client
// the updater restarts would otherwise lock out every later updater.
TEST(NamedMutex, StartedProgramsDoNotInheritIt) {
    test::UserEnv env;
    std::unique_ptr<NamedMutex> m;
    ASSERT_EQ(NamedMutex::Create("inherited?", m), R::Created);
    const int pid = StartProcess("/bin/sleep", "60");
    ASSERT_GT(pid, 0);
    m->Close();
    EXPECT_FALSE(NamedMutex::Exists("inherited?"));
    kill(pid, SIGKILL);
    WaitForChild(pid);
}
