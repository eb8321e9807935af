/*
 * Draws the progress form as a topmost native window with a fixed layout, and offers it to the
 * program through a factory put into a UiSlot. The constructor creates the window hidden together
 * with its children, and Show() makes it visible. Changed() copies the caption, status text, range
 * and position from the base class into the controls, and Repaint() draws them without waiting for
 * a message loop.
 */
#include "app/win32/Win32ProgressWindow.h"

#include "app/win32/Win32Controls.h"
#include "app/win32/Win32Text.h"
#include "uiseam/UiSlot.h"

#include <commctrl.h>

#include <stdexcept>

namespace cu {
namespace {

constexpr wchar_t kClass[] = L"ClientUpdaterProgForm";

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only its owner ends the window: no close box, Alt+F4 does nothing.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Must come before the children are created: the progress bar's class exists once the common
// controls are initialised.
void RegisterOnce() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    win32::RegisterWindowClass(kClass, WndProc);
}

HWND Child(HWND parent, LPCWSTR cls, DWORD style, int x, int y, int w, int h) {
    HWND child = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    // A stock font, which nobody has to delete.
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    return child;
}

class TWin32ProgFormFactory : public IProgFormFactory {
public:
    std::unique_ptr<TProgForm> CreateProgForm() override {
        return std::make_unique<TWin32ProgForm>();
    }
};

} // namespace

TWin32ProgForm::TWin32ProgForm() {
    RegisterOnce();
    const DWORD style = WS_POPUP | WS_CAPTION;
    // The client area. The children below leave 8 free at the right (56 + 426 = 482 of 490) and
    // under the bar (32 + 18 = 50 of 58).
    RECT frame{0, 0, 490, 58};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOPMOST | WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    FWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, kClass, L"", style,
                              (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                              (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    if (FWindow == nullptr)
        throw std::runtime_error("Cannot create the progress window");
    FImage = Child(FWindow, L"STATIC", SS_ICON, 8, 9, 40, 40);
    SendMessageW(FImage, STM_SETICON,
                 reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(32512))), 0);
    FStatusLabel =
        Child(FWindow, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 56, 6, 426, 22);
    FProgressBar = Child(FWindow, PROGRESS_CLASSW, 0, 56, 32, 426, 18);
    // Brings the starting values into the controls, so all of them must exist by now. Called from
    // a constructor, it runs this class's version even if a derived class overrides it.
    Changed();
}

TWin32ProgForm::~TWin32ProgForm() {
    // Takes the child controls with it.
    DestroyWindow(FWindow);
}

void TWin32ProgForm::Show() {
    // Shown without taking the focus from the window the user is in.
    ShowWindow(FWindow, SW_SHOWNOACTIVATE);
    Repaint();
}

void TWin32ProgForm::Repaint() {
    // RDW_UPDATENOW paints before the call returns, so the window stays current while the thread
    // is busy and dispatches no messages.
    RedrawWindow(FWindow, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TWin32ProgForm::Changed() {
    SetWindowTextW(FWindow, Widen(Caption()).c_str());
    SetWindowTextW(FStatusLabel, Widen(StatusText()).c_str());
    // The range goes first, because the bar clamps a position to the range it has: moving from 100
    // of 100 to 150 of 200, the other order would stop at 100.
    SendMessageW(FProgressBar, PBM_SETRANGE32, 0, Max());
    SendMessageW(FProgressBar, PBM_SETPOS, static_cast<WPARAM>(Position()), 0);
}

void InstallWin32ProgForm() {
    UiSlot<IProgFormFactory>::Install(std::make_shared<TWin32ProgFormFactory>());
}

} // namespace cu
