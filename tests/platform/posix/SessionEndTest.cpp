#include "platform/SessionEnd.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace cu;

// Lines come as typed; a wait for the next one ends when the session ends
// (marked from another thread, as the signal watcher does), and the end of
// the input is told apart from it.
TEST(SessionEnd, AWaitForInputEndsWhenTheSessionEnds) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string typed = "first\r\n";
    ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string line;
    EXPECT_TRUE(ReadInputLine(fds[0], line));
    EXPECT_EQ(line, "first");

    std::thread ender([] { MarkSessionEnding(); });
    EXPECT_FALSE(ReadInputLine(fds[0], line)) << "waits for the next line";
    ender.join();
    EXPECT_TRUE(SessionEnding());
    EXPECT_FALSE(ReadInputLine(fds[0], line)) << "and every later wait ends at once";

    ClearSessionEnding();
    ASSERT_EQ(write(fds[1], "last", 4), 4);
    close(fds[1]);
    EXPECT_TRUE(ReadInputLine(fds[0], line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(ReadInputLine(fds[0], line));
    EXPECT_FALSE(SessionEnding()) << "the input ended";
    close(fds[0]);
}
