// updater.exe started by hand (no /UPDATEMODE) on Windows: the settings window
// opens, and its close box ends the run cleanly. (tests/winwindows drives
// the window itself.)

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

// The settings window a process shows: a top-level window of its class.
HWND SettingsWindowOf(int pid) {
    struct TFind {
        DWORD Pid;
        HWND Found = nullptr;
    } find{static_cast<DWORD>(pid)};
    ::EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto& f = *reinterpret_cast<TFind*>(lp);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            wchar_t cls[32] = {};
            ::GetClassNameW(hwnd, cls, 32);
            if (owner != f.Pid || std::wstring_view(cls) != L"ClientUpdaterMainForm" ||
                !::IsWindowVisible(hwnd))
                return TRUE;
            f.Found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

} // namespace

TEST(InteractiveRun, OpensTheSettingsWindowWhoseCloseBoxEndsCleanly) {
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
    HWND form = nullptr;
    // Waits for the window itself; the bound only keeps a broken run from
    // holding the suite.
    for (int waited = 0; !(form = SettingsWindowOf(pid)) && waited < BoundMs; waited += 50)
        SleepMs(50);
    if (!form) {
        const win::THandle h(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
        ::TerminateProcess(h.Get(), 9);
        WaitForChild(pid);
        FAIL() << "no settings window within " << BoundMs << " ms";
    }
    wchar_t caption[256] = {};
    ::GetWindowTextW(form, caption, 256);
    EXPECT_EQ(Narrow(caption), "Обновление клиентской части");
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForChild(pid), 0);
}
