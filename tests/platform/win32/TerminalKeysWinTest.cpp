#include "platform/TerminalKeys.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>

namespace cu {
namespace {

INPUT_RECORD Key(wchar_t c, bool down, WORD virtualKey = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    r.Event.KeyEvent.uChar.UnicodeChar = c;
    return r;
}

struct TKeys {
    std::mutex Lock;
    std::condition_variable Changed;
    std::string Seen;

    void Add(char key) {
        std::lock_guard<std::mutex> hold(Lock);
        Seen += key;
        Changed.notify_all();
    }
    std::string WaitFor(char last) {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [&] { return !Seen.empty() && Seen.back() == last; });
        return Seen;
    }
};

// Key presses typed into the console arrive one by one, without line input
// or echo while watched; the console's mode comes back afterwards.
TEST(TerminalKeysWin, ConsoleKeysArriveAndTheModeComesBack) {
    // A console of the test's own: the one it was started with may have no
    // input buffer (a run without a terminal). The C streams keep their
    // handles, so the test's report still goes where it went.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << win::ErrorText(::GetLastError());
    win::THandle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    ASSERT_TRUE(input) << win::ErrorText(::GetLastError());
    DWORD before = 0;
    ASSERT_TRUE(::GetConsoleMode(input.Get(), &before));
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(input.Get()), _O_RDONLY);
    ASSERT_GE(fd, 0);
    input.Release(); // the descriptor owns it now
    {
        TKeys keys;
        TTerminalKeys watch(fd, [&](char k) { keys.Add(k); });
        DWORD during = 0;
        ASSERT_TRUE(::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &during));
        EXPECT_EQ(during & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);

        const INPUT_RECORD typed[] = {Key(L'1', true), Key(L'1', false),   Key(0, true, VK_SHIFT),
                                      Key(L'Я', true), Key(L'\x1b', true), Key(L'2', true)};
        DWORD written = 0;
        ASSERT_TRUE(::WriteConsoleInputW(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), typed,
                                         DWORD(std::size(typed)), &written));
        EXPECT_EQ(keys.WaitFor('2'), "1\x1b"
                                     "2");
    }
    DWORD after = 0;
    ASSERT_TRUE(::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &after));
    EXPECT_EQ(after, before);
    ::_close(fd);
}

// Input that is not a console has no keys; the watch still ends at once.
TEST(TerminalKeysWin, OtherInputGivesNoKeys) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    win::THandle writer(write);
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string seen;
    {
        TTerminalKeys watch(fd, [&](char k) { seen += k; });
        DWORD n = 0;
        ASSERT_TRUE(::WriteFile(writer.Get(), "12", 2, &n, nullptr));
    }
    EXPECT_EQ(seen, "");
    char buf[2];
    DWORD n = 0;
    ASSERT_TRUE(::ReadFile(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), buf, 2, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "12"); // left for whoever reads the input
    ::_close(fd);
}

} // namespace
} // namespace cu
