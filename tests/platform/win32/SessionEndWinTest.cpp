#include "platform/SessionEnd.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <thread>

using namespace cu;

namespace {

void Type(HANDLE pipe, const std::string& text) {
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    ASSERT_EQ(n, text.size());
}

} // namespace

// Lines come as typed; a wait for the next one ends when the session ends
// (marked from another thread, as the session watcher does), and the end of
// the input is told apart from it.
TEST(SessionEndWin, AWaitForInputEndsWhenTheSessionEnds) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY);
    ASSERT_GE(fd, 0);
    Type(writeEnd, "first\r\nsecond\n");
    std::string line;
    EXPECT_TRUE(ReadInputLine(fd, line));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(ReadInputLine(fd, line));
    EXPECT_EQ(line, "second");

    std::thread ender([] { MarkSessionEnding(); });
    EXPECT_FALSE(ReadInputLine(fd, line)) << "waits for the next line";
    ender.join();
    EXPECT_TRUE(SessionEnding());
    EXPECT_FALSE(ReadInputLine(fd, line)) << "and every later wait ends at once";

    ClearSessionEnding();
    Type(writeEnd, "last");
    ::CloseHandle(writeEnd);
    EXPECT_TRUE(ReadInputLine(fd, line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(ReadInputLine(fd, line));
    EXPECT_FALSE(SessionEnding()) << "the input ended";
}
