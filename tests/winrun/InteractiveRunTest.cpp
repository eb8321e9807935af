// updater.exe started by hand (no /UPDATEMODE) on Windows: the settings window
// has no Windows form yet, so the run says so in a message box and, once the
// box is answered, ends cleanly.

#include "TestEnv.h"
#include "platform/Environment.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace cu;

namespace {

constexpr int BoundMs = 90000;

// The message box a process shows: a dialog-class top-level window of it.
HWND MessageBoxOf(int pid) {
    struct TFind {
        DWORD Pid;
        HWND Found = nullptr;
    } find{static_cast<DWORD>(pid)};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto& f = *reinterpret_cast<TFind*>(lp);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[16] = {};
            ::GetClassNameW(hwnd, cls, 16);
            if (owner != f.Pid || std::wstring_view(cls) != L"#32770" || !::IsWindowVisible(hwnd))
                return TRUE;
            f.Found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

// All text of the box's static controls.
std::string BoxText(HWND box) {
    std::wstring text;
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM lp) -> BOOL {
            wchar_t cls[16] = {};
            ::GetClassNameW(child, cls, 16);
            if (_wcsicmp(cls, L"Static") == 0) {
                wchar_t buf[1024] = {};
                ::GetWindowTextW(child, buf, 1024);
                *reinterpret_cast<std::wstring*>(lp) += buf;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return Narrow(text);
}

} // namespace

TEST(InteractiveRun, SaysTheSettingsWindowIsMissingAndEndsCleanly) {
    const auto url = GetEnvironmentValue("CU_TEST_SERVER_URL");
    if (!url)
        GTEST_SKIP() << "CU_TEST_SERVER_URL not set: run through scripts/test-windows";
    test::TempDir dir;
    const std::filesystem::path prog = dir.Path() / "program";
    std::filesystem::create_directories(prog);
    std::filesystem::copy_file(PathOf(CU_UPDATER_EXE), prog / "updater.exe");
    std::ofstream(prog / "Yul2Clnt.ini", std::ios::binary)
        << "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=" << *url << "\r\n";

    const int pid = StartProcess(PathText(prog / "updater.exe"), "/PREFIX:interactive");
    ASSERT_GT(pid, 0);
    HWND box = nullptr;
    // Waits for the box itself; the bound only keeps a broken run from
    // holding the suite.
    for (int waited = 0; !(box = MessageBoxOf(pid)) && waited < BoundMs; waited += 50)
        SleepMs(50);
    if (!box) {
        const win::THandle h(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
        ::TerminateProcess(h.Get(), 9);
        WaitForChild(pid);
        FAIL() << "no message box within " << BoundMs << " ms";
    }
    wchar_t caption[256] = {};
    ::GetWindowTextW(box, caption, 256);
    EXPECT_EQ(Narrow(caption), "Обновление клиентской части");
    EXPECT_NE(BoxText(box).find("Окно настроек в этой версии для Windows недоступно"),
              std::string::npos)
        << BoxText(box);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForChild(pid), 0);
}
