// The native status window on the test's display: the buttons the flags ask
// for, the modal results of its buttons, Esc, close box and CloseForm, the
// marquee, and the pseudo-modal state nested over two windows.

#include "app/win32/Win32StatusWindow.h"
#include "app/win32/Win32Controls.h"
#include "app/win32/Win32MainLoop.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>
#include <thread>

using namespace cu;
using win32::TStatusForm;
using win32::TStatusFormAdapter;

namespace {

// Looks among direct children only. A missing button gives null, for which IsWindowVisible is
// false, so the flag checks read absent and hidden alike.
HWND Child(HWND window, const wchar_t* cls, const wchar_t* text) {
    return ::FindWindowExW(window, nullptr, cls, text);
}

// Acts on the window from another thread once it is shown, as a user would.
std::thread Later(HWND window, std::function<void(HWND)> act) {
    // The handle and the action are captured by value, so the thread does not depend on the
    // caller's copies; the caller still has to join it.
    return std::thread([window, act] {
        for (int waited = 0; !::IsWindowVisible(window) && waited < 30000; waited += 10)
            SleepMs(10);
        // Runs even when the 30 seconds pass without the window showing.
        act(window);
    });
}

// The count is stored as the property's handle value itself, not behind a pointer, so a window
// without the property reads as 0.
INT_PTR UpdateCount(HWND hwnd) {
    return reinterpret_cast<INT_PTR>(::GetPropW(hwnd, L"UpdateCount"));
}

} // namespace

TEST(Win32StatusForm, FlagsShowTheirButtons) {
    // Bit 1 asks for the cancelling button and bit 2 for the hiding one: 0 shows neither, 3 shows
    // both.
    for (int32_t flags : {0, 1, 2, 3}) {
        TStatusFormAdapter form(flags);
        const HWND w = form.Form().Handle();
        EXPECT_EQ(::IsWindowVisible(w), FALSE) << "created hidden";
        form.ShowForm();
        EXPECT_EQ(::IsWindowVisible(Child(w, L"BUTTON", L"Отмена")) != 0, (flags & 1) != 0);
        EXPECT_EQ(::IsWindowVisible(Child(w, L"BUTTON", L"Скрыть")) != 0, (flags & 2) != 0);
        EXPECT_EQ(Narrow(win32::WindowText(w)), "Статус");
    }
}

TEST(Win32StatusForm, ModalResultsOfButtonsEscCloseBoxAndCloseForm) {
    const struct {
        const char* name;
        std::function<void(HWND)> act;
        int32_t result;
    } cases[] = {
        {"Скрыть", [](HWND w) { ::PostMessageW(Child(w, L"BUTTON", L"Скрыть"), BM_CLICK, 0, 0); },
         1},
        {"Отмена", [](HWND w) { ::PostMessageW(Child(w, L"BUTTON", L"Отмена"), BM_CLICK, 0, 0); },
         2},
        {"Esc",
         [](HWND w) {
             // The key goes to a button, as it would with the focus there, so Esc has to work from
             // a child control and not just from the window itself.
             const HWND focus = Child(w, L"BUTTON", L"Отмена");
             ::PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
         },
         2},
        {"close box", [](HWND w) { ::PostMessageW(w, WM_CLOSE, 0, 0); }, 2},
    };
    for (const auto& c : cases) {
        // Each case gets its own form with both buttons, so one case's result cannot carry over
        // into the next.
        TStatusFormAdapter form(StatusFlagCancel | StatusFlagHide);
        std::thread user = Later(form.Form().Handle(), c.act);
        EXPECT_EQ(form.ShowFormModal(), c.result) << c.name;
        user.join();
        EXPECT_EQ(::IsWindowVisible(form.Form().Handle()), FALSE) << c.name;
    }
    // The job's end, reported on the user-interface thread while the caller
    // waits in the window.
    SetMainLoop(CreateWin32MainLoop());
    TStatusFormAdapter form(StatusFlagCancel);
    // Posted rather than called: the closing waits in the queue until ShowFormModal pumps messages
    // on this same thread. A direct call would come before the window is up.
    MainLoop().post([&form] { form.CloseForm(); });
    // The value 8 tells the job's end from hiding (1) and cancelling (2).
    EXPECT_EQ(form.ShowFormModal(), 8);
}

TEST(Win32StatusForm, MarqueeKeepsMaxAndPosition) {
    TStatusFormAdapter form(0);
    const HWND bar = ::FindWindowExW(form.Form().Handle(), nullptr, PROGRESS_CLASSW, nullptr);
    form.SetMax(10);
    form.SetPosition(4);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 4);
    // False selects the marquee, true the bar with a position.
    form.SetProgressMode(false);
    EXPECT_FALSE(form.GetProgressMode());
    EXPECT_NE(::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
    // Set while the marquee runs, the position is kept by the form and reaches the bar when the
    // mode returns: 4 before, 7 after.
    form.SetPosition(7);
    EXPECT_EQ(form.GetMax(), 10);
    EXPECT_EQ(form.GetPosition(), 7);
    form.SetProgressMode(true);
    EXPECT_EQ(::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 7);
}

TEST(Win32StatusForm, NestedPseudoModalStatesCountPerWindow) {
    TStatusFormAdapter other(0);
    other.ShowForm();
    const HWND o = other.Form().Handle();
    // Kept to prove at the end that the window gets its own procedure back.
    const auto ownProc = ::GetWindowLongPtrW(o, GWLP_WNDPROC);
    TStatusFormAdapter outer(1), inner(1);
    outer.setModal();
    EXPECT_EQ(UpdateCount(o), 1);
    inner.setModal();
    // Each modal state adds one to the windows visible when it begins, so this window, shown
    // before both, is counted twice.
    EXPECT_EQ(UpdateCount(o), 2);
    EXPECT_EQ(UpdateCount(outer.Form().Handle()), 1) << "visible when the inner state began";
    // A click on a diverted window does not activate it.
    EXPECT_EQ(::SendMessageW(o, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(o),
                             MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATEANDEAT);
    // The point is the screen's corner, yet the answer is the client area, so the mouse finds no
    // title bar or border to work with.
    EXPECT_EQ(::SendMessageW(o, WM_NCHITTEST, 0, 0), HTCLIENT);
    // The inner state ends first, taking the count from 2 to 1; the window stays diverted for the
    // outer one.
    inner.unsetModal();
    EXPECT_EQ(UpdateCount(o), 1);
    EXPECT_FALSE(::IsWindowVisible(inner.Form().Handle())) << "closed by unsetModal";
    outer.unsetModal();
    // At zero both properties are removed, not left holding 0.
    EXPECT_EQ(::GetPropW(o, L"UpdateCount"), nullptr);
    EXPECT_EQ(::GetPropW(o, L"WndProc"), nullptr);
    EXPECT_EQ(::GetWindowLongPtrW(o, GWLP_WNDPROC), ownProc);
    // A second end without a beginning changes nothing.
    outer.unsetModal();
}
