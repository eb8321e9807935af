/*
 * Shows a message window made of plain child controls and blocks until it is answered.
 * ShowMessageWindow measures the text and the captions, derives the window's size from them,
 * creates the children and runs DialogLoop until the state says Done. That state lives on its
 * stack and reaches the window procedure through GWLP_USERDATA; clicks, Enter, Esc and the close
 * box all end in Finish, which records the result. With details, the same state also holds the
 * sizes that the ">>" button and the resizing work from.
 */
#include "app/win32/Win32MessageWindow.h"

#include "app/win32/Win32Controls.h"
#include "app/win32/Win32Text.h"

#include <windows.h>

#include <algorithm>

namespace cu::win32 {
namespace {

constexpr int kMargin = 12;
constexpr int kIcon = 32;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kMinButtonWidth = 80;
constexpr int kDetailsHeight = 120;
constexpr int kDetailsId = 900;
constexpr int kFirstButtonId = 1000;

// Shared by ShowMessageWindow and the window procedure. It points to the caller's buttons and must
// outlive the window. InitWidth stays 0 until the window has been placed, and until then WM_SIZE
// and WM_GETMINMAXINFO do not use the other sizes.
struct TState {
    const std::vector<TMessageButton>* Buttons = nullptr;
    int32_t CancelResult = 0;
    int32_t Result = 0;
    bool Done = false;
    bool HasDetails = false;
    bool Expanded = false;
    HWND Details = nullptr;
    // Outer height, with caption and frame, while the details are hidden.
    int CollapsedHeight = 0;
    int DetailsHeight = 0;
    int InitWidth = 0;             // the window's width as first shown
    int CollapsedClientHeight = 0; // the message part, without the details
};

// The work area of the primary monitor: no window of ours grows past it.
RECT WorkArea() {
    // The whole screen stands in should the query below fail.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

void Beep(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::Warning:
        MessageBeep(MB_ICONWARNING);
        break;
    case TMessageIcon::Error:
        MessageBeep(MB_ICONHAND);
        break;
    case TMessageIcon::Information:
        MessageBeep(MB_ICONASTERISK);
        break;
    case TMessageIcon::Question:
        MessageBeep(MB_ICONQUESTION);
        break;
    case TMessageIcon::None:
        break;
    }
}

// Records the answer without destroying the window: DialogLoop sees Done, and ShowMessageWindow
// destroys it afterwards. The callers check that the state is set before coming here.
void Finish(HWND hwnd, int32_t result) {
    auto* state = reinterpret_cast<TState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    state->Result = result;
    state->Done = true;
}

void ToggleDetails(HWND hwnd, TState& state) {
    // Flipped before the resize below, because SizeLimits reads it while the window changes its
    // height.
    state.Expanded = !state.Expanded;
    ShowWindow(state.Details, state.Expanded ? SW_SHOW : SW_HIDE);
    SetDlgItemTextW(hwnd, kDetailsId, state.Expanded ? L"<<" : L">>");
    RECT r;
    GetWindowRect(hwnd, &r);
    // Opening details of 120 adds 120 + 12 = 132 to the collapsed height. A height the user had
    // dragged is not kept: the next opening starts from this one again.
    const int height = state.CollapsedHeight + (state.Expanded ? state.DetailsHeight + kMargin : 0);
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

// With details (the information layout) the window is as wide as it first
// was or wider; its height is fixed while the details are hidden, and shown
// they take whatever height the user gives them, down to half of their own
// first height (at most 100) below the message.
LRESULT SizeLimits(const TState& state, LPARAM lParam) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMinTrackSize.x = state.InitWidth;
    if (state.Expanded) {
        // Details of 120 give min(60, 100), so the open window can shrink to 60 above its
        // collapsed height.
        info->ptMinTrackSize.y = state.CollapsedHeight + std::min(state.DetailsHeight / 2, 100);
    } else {
        // An equal minimum and maximum leave just the width to drag.
        info->ptMinTrackSize.y = state.CollapsedHeight;
        info->ptMaxTrackSize.y = state.CollapsedHeight;
    }
    return 0;
}

// The message, the buttons and the details follow the window's size: the
// buttons keep to the bottom-right edge of the message part, the details
// fill what is below it.
void FollowSize(HWND hwnd, const TState& state) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int collapsedClient = state.CollapsedClientHeight;
    // The same value as buttonsTop in ShowMessageWindow, whose client height is buttonsTop +
    // kButtonHeight + kMargin, so a resize does not move the row up or down.
    const int buttonsTop = collapsedClient - kMargin - kButtonHeight;
    // Right-aligned buttons move with the right edge; ">>" stays left.
    int x = client.right - kMargin;
    // From the last button to the first, since the last one stands at the right edge. In a client
    // 400 wide, two buttons of 80 land at 388 - 80 = 308 and 300 - 80 = 220. The test before the
    // decrement ends the loop without the unsigned index wrapping.
    for (size_t i = state.Buttons->size(); i-- > 0;) {
        HWND button = GetDlgItem(hwnd, kFirstButtonId + static_cast<int>(i));
        RECT b;
        GetWindowRect(button, &b);
        x -= b.right - b.left;
        SetWindowPos(button, nullptr, x, buttonsTop, b.right - b.left, b.bottom - b.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        x -= kButtonGap;
    }
    if (state.Details)
        SetWindowPos(state.Details, nullptr, kMargin, collapsedClient, client.right - 2 * kMargin,
                     std::max<int>(0, client.bottom - collapsedClient - kMargin),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<TState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (state == nullptr)
            break;
        // No child has this id; it is what the dialog keyboard handling sends for Esc.
        if (id == IDCANCEL) {
            Finish(hwnd, state->CancelResult);
            return 0;
        }
        if (id == IDOK) {
            // Enter: the button with the focus, or the first one.
            const int focused = GetDlgCtrlID(GetFocus());
            // Button ids follow the vector: focus on id 1002 means index 2. With the focus on ">>"
            // (900) or on no control, the index is 0. The check below also covers an empty button
            // list, where Enter does nothing.
            const int index = focused >= kFirstButtonId ? focused - kFirstButtonId : 0;
            if (index < static_cast<int>(state->Buttons->size()))
                Finish(hwnd, (*state->Buttons)[static_cast<size_t>(index)].Result);
            return 0;
        }
        if (id == kDetailsId) {
            ToggleDetails(hwnd, *state);
            return 0;
        }
        // Children created with id -1 arrive here as 65535, the low word, and so give an index of
        // 64535, beyond the buttons; their notifications go to the default handling.
        const int index = id - kFirstButtonId;
        if (index >= 0 && index < static_cast<int>(state->Buttons->size())) {
            Finish(hwnd, (*state->Buttons)[static_cast<size_t>(index)].Result);
            return 0;
        }
        break;
    }
    // Kept from DefWindowProcW, which would destroy the window while DialogLoop still runs on it.
    case WM_CLOSE:
        if (state != nullptr)
            Finish(hwnd, state->CancelResult);
        return 0;
    case WM_GETMINMAXINFO:
        if (state != nullptr && state->HasDetails && state->InitWidth > 0)
            return SizeLimits(*state, lParam);
        break;
    case WM_SIZE:
        if (state != nullptr && state->HasDetails && state->InitWidth > 0)
            FollowSize(hwnd, *state);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Ids of system icons, loaded with a null instance. A null result means no icon, and
// ShowMessageWindow then reserves no room for one.
LPCWSTR IconResource(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::Warning:
        return MAKEINTRESOURCEW(32515);
    case TMessageIcon::Error:
        return MAKEINTRESOURCEW(32513);
    case TMessageIcon::Information:
        return MAKEINTRESOURCEW(32516);
    case TMessageIcon::Question:
        return MAKEINTRESOURCEW(32514);
    case TMessageIcon::None:
        break;
    }
    return nullptr;
}

// Creates a child in the dialog font and places it in client coordinates. Children that are not
// looked up by id later get -1.
HWND Child(HWND parent, LPCWSTR cls, const std::wstring& text, DWORD style, int x, int y, int w,
           int h, int id) {
    HWND child = CreateChild(parent, cls, text, style, id, DialogFont());
    SetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    return child;
}

SIZE TextExtent(HWND hwnd, const std::wstring& text, int maxWidth) {
    return win32::TextExtent(hwnd, DialogFont(), text, maxWidth);
}

} // namespace

// Caption "A", text "B" and one button "OK" give rule, A, rule, B, rule, "OK" with three spaces,
// rule, each on its own line. The spaces follow the last button too, and line breaks inside the
// text are copied as they come.
std::string StandardCopyText(const std::string& caption, const std::string& text,
                             const std::vector<TMessageButton>& buttons) {
    const std::string rule = "---------------------------\r\n";
    std::string row;
    for (const TMessageButton& b : buttons)
        row += b.Caption + "   ";
    return rule + caption + "\r\n" + rule + text + "\r\n" + rule + row + "\r\n" + rule;
}

// The references are used until the call returns, which is safe to rely on because it blocks. A
// window that cannot be created answers cancelResult at once; an empty button list leaves Esc and
// the close box as the ways to answer.
int32_t ShowMessageWindow(const std::string& caption, TMessageIcon icon, const std::string& text,
                          const std::string& details, const std::vector<TMessageButton>& buttons,
                          int32_t cancelResult, const std::string& copyText) {
    static const wchar_t* const kClass = L"ClientUpdaterMessage";
    RegisterWindowClass(kClass, WndProc);

    TState state;
    state.Buttons = &buttons;
    state.CancelResult = cancelResult;
    state.HasDetails = !details.empty();

    // With details the window may be resized (within SizeLimits).
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | (details.empty() ? 0 : WS_THICKFRAME);
    HWND hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClass, Widen(caption).c_str(),
                                style, CW_USEDEFAULT, CW_USEDEFAULT, 400, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr)
        return cancelResult;
    // Messages sent during creation came before this and found no state, which is why the window
    // procedure tests for null.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));

    const std::wstring body = WideLines(text);
    const RECT area = WorkArea();
    const int iconWidth = IconResource(icon) != nullptr ? kIcon + kMargin : 0;
    // Wrapped at half the screen; taller than a third of it, the text scrolls.
    const int maxWidth = (area.right - area.left) / 2 - iconWidth - 2 * kMargin;
    // In a work area of 1920 by 1040 with an icon, the text wraps at 960 - 44 - 24 = 892 and
    // scrolls when taller than 346.
    const int maxHeight = (area.bottom - area.top) / 3;
    SIZE textSize = TextExtent(hwnd, body, maxWidth);
    const bool scrolls = textSize.cy > maxHeight;
    if (scrolls) {
        textSize.cy = maxHeight;
        // The scroll bar gets room of its own, so it does not narrow the width the text was
        // measured for.
        textSize.cx += GetSystemMetrics(SM_CXVSCROLL) + 8;
    }
    std::vector<std::wstring> captions;
    int buttonsWidth = 0;
    // First pass, for the total width alone. The button loop further down repeats this width
    // formula, and the two must agree or the row would not fit: a caption 40 wide gets the minimum
    // of 80, one 90 wide gets 114.
    for (const TMessageButton& b : buttons) {
        captions.push_back(Widen(b.Caption));
        const int w =
            std::max<int>(kMinButtonWidth, TextExtent(hwnd, captions.back(), 400).cx + 24);
        buttonsWidth += w + kButtonGap;
    }
    if (state.HasDetails)
        buttonsWidth += kMinButtonWidth / 2 + kButtonGap;
    // The gap after the last button is taken off again: two buttons of 80 need 2 * 88 - 8 = 168,
    // and 192 with the margins.
    const int clientWidth =
        std::max<int>(iconWidth + textSize.cx, buttonsWidth - kButtonGap) + 2 * kMargin;
    const int textHeight = std::max<int>(textSize.cy, IconResource(icon) ? kIcon : 0);
    const int buttonsTop = kMargin + textHeight + kMargin;
    const int clientHeight = buttonsTop + kButtonHeight + kMargin;

    if (LPCWSTR res = IconResource(icon)) {
        HWND picture = Child(hwnd, L"STATIC", L"", SS_ICON, kMargin, kMargin, kIcon, kIcon, -1);
        SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, res)), 0);
    }
    if (scrolls)
        Child(hwnd, L"EDIT", body, ES_MULTILINE | ES_READONLY | WS_VSCROLL, kMargin + iconWidth,
              kMargin, textSize.cx, textSize.cy, -1);
    else
        Child(hwnd, L"STATIC", body, SS_LEFT | SS_NOPREFIX, kMargin + iconWidth, kMargin,
              textSize.cx, textSize.cy, -1);

    int x = clientWidth - kMargin;
    // Right to left, so that the row ends at the right margin; i still numbers the buttons in the
    // caller's order, which the ids depend on.
    for (size_t i = buttons.size(); i-- > 0;) {
        const int w = std::max<int>(kMinButtonWidth, TextExtent(hwnd, captions[i], 400).cx + 24);
        x -= w;
        Child(hwnd, L"BUTTON", captions[i], WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : 0), x,
              buttonsTop, w, kButtonHeight, kFirstButtonId + static_cast<int>(i));
        x -= kButtonGap;
    }
    if (state.HasDetails) {
        Child(hwnd, L"BUTTON", L">>", WS_TABSTOP, kMargin, buttonsTop, kMinButtonWidth / 2,
              kButtonHeight, kDetailsId);
        // The window with its details stays within the screen too.
        state.DetailsHeight = std::max(
            0, std::min<int>(kDetailsHeight, (area.bottom - area.top) - clientHeight -
                                                 GetSystemMetrics(SM_CYCAPTION) - 4 * kMargin));
        // Starts right at the bottom of the collapsed client area, so opening the details is a
        // matter of showing this control and growing the window. On a low screen its height may
        // come down to 0.
        state.Details = Child(hwnd, L"EDIT", WideLines(details),
                              ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER, kMargin,
                              clientHeight, clientWidth - 2 * kMargin, state.DetailsHeight, -1);
        ShowWindow(state.Details, SW_HIDE);
    }

    RECT frame{0, 0, clientWidth, clientHeight};
    // Turns the client size into the outer size. The styles must be those given to
    // CreateWindowExW, or the client area would come out different from the layout above.
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME | WS_EX_TOPMOST);
    state.CollapsedHeight = frame.bottom - frame.top;
    state.CollapsedClientHeight = clientHeight;
    const int width = frame.right - frame.left;
    SetWindowPos(hwnd, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - state.CollapsedHeight) / 2, width,
                 state.CollapsedHeight, SWP_SHOWWINDOW);
    // Set after the placing, so the WM_SIZE it caused left the finished layout alone. From here on
    // SizeLimits and FollowSize are in force.
    state.InitWidth = width;
    SetForegroundWindow(hwnd);
    if (!buttons.empty())
        SetFocus(GetDlgItem(hwnd, kFirstButtonId));

    Beep(icon);
    // Ctrl+C counts when the message is for this window or one of its children. In the text and
    // details boxes too it copies the whole of copyText, not the selection.
    const auto keys = [hwnd, &copyText](const MSG& msg) {
        if ((msg.hwnd != hwnd && !IsChild(hwnd, msg.hwnd)) || !CtrlKey(msg, 'C'))
            return false;
        CopyToClipboard(hwnd, Widen(copyText));
        return true;
    };
    // The end of the program answers as Esc would.
    if (!DialogLoop(
            hwnd, [&state] { return state.Done; }, keys))
        state.Result = cancelResult;
    // The window goes before the state does, as the window procedure may still read the state
    // while the window is being destroyed.
    DestroyWindow(hwnd);
    return state.Result;
}

} // namespace cu::win32
