// The native windows of the unattended run, on the test's display: the
// progress window and the message window, driven as a user would.

#include "app/win32/Win32MessageWindow.h"
#include "app/win32/Win32ProgressWindow.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <commctrl.h>
#include <thread>

using namespace cu;

namespace {

std::string TextOf(HWND hwnd) {
    wchar_t buf[512] = {};
    ::GetWindowTextW(hwnd, buf, 512);
    return Narrow(buf);
}

// A visible top-level window of this process with the class `cls`; waits for
// it to appear (bounded, so a broken window fails the test instead of
// hanging it).
HWND WaitForWindow(const wchar_t* cls) {
    for (int waited = 0; waited < 30000; waited += 20) {
        HWND hwnd = ::FindWindowW(cls, nullptr);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        if (hwnd && pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd))
            return hwnd;
        SleepMs(20);
    }
    return nullptr;
}

// Presses the button captioned `caption` in the message window, once it is
// up; closes the window with its close box when `caption` is empty.
std::thread Answer(std::string caption) {
    return std::thread([caption] {
        const HWND window = WaitForWindow(L"ClientUpdaterMessage");
        if (!window)
            return;
        if (caption.empty()) {
            ::PostMessageW(window, WM_CLOSE, 0, 0);
            return;
        }
        const HWND button = ::FindWindowExW(window, nullptr, L"BUTTON", Widen(caption).c_str());
        ::PostMessageW(button, BM_CLICK, 0, 0);
    });
}

} // namespace

TEST(Win32ProgForm, OnTopWithoutCloseBoxAndStepsTheBar) {
    TWin32ProgForm form;
    form.SetCaption("Обновление файлов программы");
    form.SetStatusText("Процесс обновления..");
    form.SetMax(3);
    form.SetStep(1);
    form.Show();
    form.SetStatus("Копируется файл: \\a.dll");
    form.SetStatus("Удаляется файл: \\b.dll");

    const HWND w = form.Handle();
    EXPECT_TRUE(::IsWindowVisible(w));
    EXPECT_EQ(TextOf(w), "Обновление файлов программы");
    EXPECT_EQ(TextOf(form.StatusLabel()), "Удаляется файл: \\b.dll");
    EXPECT_EQ(::SendMessageW(form.ProgressBar(), PBM_GETPOS, 0, 0), 2);
    EXPECT_EQ(::SendMessageW(form.ProgressBar(), PBM_GETRANGE, FALSE, 0), 3);
    const LONG_PTR style = ::GetWindowLongPtrW(w, GWL_STYLE);
    EXPECT_EQ(style & WS_SYSMENU, 0) << "no system menu, so no close box";
    EXPECT_NE(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // Only its owner ends it: a close request leaves it up.
    ::SendMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(w));
}

TEST(Win32MessageWindow, ButtonsAnswerTheirResultsAndTheCloseBoxTheCancelOne) {
    const std::vector<win32::TMessageButton> buttons{{"Да", 6}, {"Нет", 7}, {"Отмена", 3}};
    const struct {
        const char* press;
        int32_t result;
    } cases[] = {{"Да", 6}, {"Нет", 7}, {"Отмена", 3}, {"", 2}};
    for (const auto& c : cases) {
        std::thread user = Answer(c.press);
        const int32_t result =
            win32::ShowMessageWindow("Обновление клиентской части", win32::TMessageIcon::Question,
                                     "Продолжить?", "", buttons, 2, "");
        user.join();
        EXPECT_EQ(result, c.result) << c.press;
    }
}

TEST(Win32MessageWindow, CtrlCCopiesAndALongTextStaysWithinTheScreen) {
    std::string longText;
    for (int i = 0; i < 3000; ++i)
        longText += "слово ";
    longText += std::string(3000, 'w'); // and one word longer than the screen is wide
    std::string copied;
    int height = 0, width = 0;
    std::thread user([&copied, &height, &width] {
        const HWND window = WaitForWindow(L"ClientUpdaterMessage");
        if (!window)
            return;
        RECT r;
        ::GetWindowRect(window, &r);
        height = r.bottom - r.top;
        width = r.right - r.left;
        // Ctrl is held in the window's thread, as its keyboard state says.
        ::PostMessageW(::FindWindowExW(window, nullptr, L"BUTTON", L"ОК"), WM_KEYDOWN, 'C', 1);
        SleepMs(300);
        if (::OpenClipboard(nullptr)) {
            if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
                copied = Narrow(static_cast<const wchar_t*>(::GlobalLock(data)));
                ::GlobalUnlock(data);
            }
            ::CloseClipboard();
        }
        ::PostMessageW(::FindWindowExW(window, nullptr, L"BUTTON", L"ОК"), BM_CLICK, 0, 0);
    });
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    win32::ShowMessageWindow("Обновление клиентской части", win32::TMessageIcon::Error, longText,
                             "подробности", {{"ОК", 1}}, 1, "скопировано");
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    user.join();
    EXPECT_EQ(copied, "скопировано");
    EXPECT_GT(height, 0);
    EXPECT_LE(height, ::GetSystemMetrics(SM_CYSCREEN));
    EXPECT_LE(width, ::GetSystemMetrics(SM_CXSCREEN));
}

// With details the window keeps its height while they are hidden and is
// never narrower than it first was; shown, they take the height the user
// gives the window, down to a limit.
TEST(Win32MessageWindow, DetailsShownTakeTheHeightTheWindowIsGiven) {
    // What the system would allow, as it asks: the window narrows it.
    constexpr LONG unlimited = 100000;
    const MINMAXINFO asked{{}, {}, {}, {0, 0}, {unlimited, unlimited}};
    struct TSeen {
        MINMAXINFO Collapsed, Expanded;
        RECT Window{}, Details{}, Grown{};
    } seen{asked, asked};
    std::thread user([&seen] {
        const HWND window = WaitForWindow(L"ClientUpdaterMessage");
        if (!window)
            return;
        ::GetWindowRect(window, &seen.Window);
        ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&seen.Collapsed));
        ::SendMessageW(::FindWindowExW(window, nullptr, L"BUTTON", L">>"), BM_CLICK, 0, 0);
        ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&seen.Expanded));
        // The only text field: the message is short enough for a label.
        const HWND details = ::FindWindowExW(window, nullptr, L"EDIT", nullptr);
        ::GetWindowRect(details, &seen.Details);
        RECT r;
        ::GetWindowRect(window, &r);
        ::SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + 80,
                       SWP_NOMOVE | SWP_NOZORDER);
        ::GetWindowRect(details, &seen.Grown);
        ::PostMessageW(::FindWindowExW(window, nullptr, L"BUTTON", L"ОК"), BM_CLICK, 0, 0);
    });
    win32::ShowMessageWindow("Обновление клиентской части", win32::TMessageIcon::Error, "Сбой",
                             "подробности", {{"ОК", 1}}, 1, "");
    user.join();
    const int width = seen.Window.right - seen.Window.left;
    const int height = seen.Window.bottom - seen.Window.top;
    EXPECT_EQ(seen.Collapsed.ptMinTrackSize.x, width);
    EXPECT_EQ(seen.Collapsed.ptMinTrackSize.y, height);
    EXPECT_EQ(seen.Collapsed.ptMaxTrackSize.y, height);
    EXPECT_EQ(seen.Expanded.ptMinTrackSize.x, width);
    const int detailsHeight = seen.Details.bottom - seen.Details.top;
    EXPECT_GT(detailsHeight, 0);
    EXPECT_EQ(seen.Expanded.ptMinTrackSize.y, height + std::min(detailsHeight / 2, 100));
    EXPECT_EQ(seen.Expanded.ptMaxTrackSize.y, unlimited);
    EXPECT_EQ(seen.Grown.bottom - seen.Grown.top, detailsHeight + 80);
}

TEST(Win32MessageWindow, StandardCopyTextHasCaptionTextAndButtons) {
    EXPECT_EQ(win32::StandardCopyText("Заголовок", "Текст", {{"Да", 6}, {"Нет", 7}}),
              "---------------------------\r\nЗаголовок\r\n"
              "---------------------------\r\nТекст\r\n"
              "---------------------------\r\nДа   Нет   \r\n"
              "---------------------------\r\n");
}
