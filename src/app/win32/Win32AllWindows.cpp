#include "app/win32/Win32AllWindows.h"

#include "uiseam/AllWindows.h"
#include "uiseam/UiSlot.h"
#include "updater/ClientEnvironment.h"

#include <windows.h>

#include <vector>

namespace cu::win32 {
namespace {

// The visible top-level windows of the user-interface thread, topmost first.
std::vector<HWND> ThreadWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            if (IsWindowVisible(hwnd))
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

class TWin32AllWindows : public IAllWindows {
public:
    void CloseAll() override {
        // Each window's close box: a dialog answers its cancel and its loop
        // ends, the settings window closes; one closed by another is skipped.
        for (HWND window : ThreadWindows())
            if (IsWindow(window))
                SendMessageW(window, WM_CLOSE, 0, 0);
    }
};

} // namespace

void InstallWin32AllWindows() {
    UiSlot<IAllWindows>::Install(std::make_shared<TWin32AllWindows>());
}

void InstallWin32BringToFront() {
    SetBringToFrontHandler([] {
        const std::vector<HWND> windows = ThreadWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (IsIconic(*it))
                ShowWindow(*it, SW_RESTORE);
            SetWindowPos(*it, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
        // The topmost one, a dialog above the settings window, gets the input.
        if (!windows.empty())
            SetForegroundWindow(windows.front());
    });
}

} // namespace cu::win32
