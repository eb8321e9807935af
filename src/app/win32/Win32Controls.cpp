/*
 * Common helpers for the Win32 windows: scaled lengths and fonts, child creation, text measuring,
 * placement, a modal message loop and the clipboard. Lengths are given for 96 dpi and converted by
 * Scaled, with the dpi that WindowDpi finds. TOthersDisabled blocks the thread's other windows for
 * as long as it lives, which suits a modal wait in DialogLoop.
 */
#include "app/win32/Win32Controls.h"

#include <cstring>
#include <map>
#include <mutex>

namespace cu::win32 {

UINT WindowDpi(HWND hwnd) {
    // Looked up: the program also runs where the call does not exist.
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto get = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // A missing call, a null window and a zero result all end as 96, the unscaled size.
    const UINT dpi = get != nullptr && hwnd != nullptr ? get(hwnd) : 0;
    return dpi != 0 ? dpi : 96;
}

int Scaled(int length, UINT dpi) {
    // MulDiv rounds to the nearest whole number: at 120 dpi, 13 becomes 16 (from 16.25) and 3
    // becomes 4 (from 3.75).
    return MulDiv(length, static_cast<int>(dpi), 96);
}

namespace {

// One font per system font and scale, kept for the life of the program; the
// system's metrics are those of its own scale.
HFONT ScaledSystemFont(bool icon, UINT dpi) {
    static std::mutex lock;
    static std::map<std::pair<bool, UINT>, HFONT> fonts;
    std::lock_guard guard(lock);
    // Callers with the same key share one handle, so none of them may delete it.
    if (const auto it = fonts.find({icon, dpi}); it != fonts.end())
        return it->second;
    LOGFONTW face{};
    bool known = false;
    if (icon) {
        known = SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(face), &face, 0);
    } else {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        known = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
        face = metrics.lfMessageFont;
    }
    HFONT font = nullptr;
    if (known) {
        HDC screen = GetDC(nullptr);
        const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // The height was given for the system's dpi and is negative for a character height; the
        // sign survives. From 96 to 144 dpi, -12 becomes -18.
        face.lfHeight = MulDiv(face.lfHeight, static_cast<int>(dpi), systemDpi);
        font = CreateFontIndirectW(&face);
    }
    // Covers both unreadable metrics and a failed creation. The stock font is cached like the
    // others but does not follow the scale.
    if (font == nullptr)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts.emplace(std::pair{icon, dpi}, font);
    return font;
}

} // namespace

HFONT DialogFont(UINT dpi) {
    return ScaledSystemFont(false, dpi);
}

HFONT IconFont(UINT dpi) {
    return ScaledSystemFont(true, dpi);
}

HWND CreateChild(HWND parent, LPCWSTR cls, const std::wstring& text, DWORD style, int id,
                 HFONT font, DWORD exStyle) {
    // The child starts with no size, so the caller must place it. For a child window the menu
    // argument carries the control's ID.
    HWND child = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return child;
}

void RegisterWindowClass(LPCWSTR name, WNDPROC proc) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // A system colour serves as a class brush by its index plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = name;
    // A second registration finds the class there and changes nothing.
    RegisterClassW(&cls);
}

SIZE TextExtent(HWND hwnd, HFONT font, const std::wstring& text, int maxWidth) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, maxWidth, 0};
    // DT_CALCRECT draws nothing and instead fits the rectangle to the text, wrapped at maxWidth.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    // The old font goes back before the release, so the caller's font is not left selected in the
    // device context.
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void CenterOnMonitor(HWND hwnd, int width, int height) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& area = info.rcWork;
    // The work area's own origin is added because a second monitor need not start at 0. With an
    // area from 1920 to 3840 and a width of 400, the left edge is 1920 + 760 = 2680.
    SetWindowPos(hwnd, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    // The reported length may exceed the real one, so the string is cut to what was copied.
    text.resize(
        static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// `suggestedRect` must point to a RECT, as the lParam of WM_DPICHANGED does. The fonts go first,
// so a layout set off by the new size can already measure with them.
void ApplyScale(HWND window, LPARAM suggestedRect, std::initializer_list<HWND> controls,
                HFONT font) {
    for (HWND control : controls)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const auto* r = reinterpret_cast<const RECT*>(suggestedRect);
    SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Fills the structure that WM_GETMINMAXINFO passes in; the limits are for the whole window, frame
// included. 300 by 200 at 144 dpi gives 450 by 300.
LRESULT MinimumSize(LPARAM minMaxInfo, int width, int height, UINT dpi) {
    reinterpret_cast<MINMAXINFO*>(minMaxInfo)->ptMinTrackSize = {Scaled(width, dpi),
                                                                 Scaled(height, dpi)};
    return 0;
}

// Tests `done` before each wait, so a state set while handling a message ends the loop at once,
// while one set without a message is noticed only after the next arrives. False means the loop
// ended by quit or error.
bool DialogLoop(HWND dialog, const std::function<bool()>& done,
                const std::function<bool(const MSG&)>& keys) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT was taken from the queue here, so it is posted again for the outer loop; an
        // error (-1) is not.
        if (got == 0 || got == -1) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        // Sees the message before the dialog does, whichever window of the thread it is for; true
        // means it is used up.
        if (keys && keys(msg))
            continue;
        // IsDialogMessageW dispatches what it accepts, so only the rest is dispatched here. The
        // dialog may already be destroyed while `done` is still false.
        if (!IsWindow(dialog) || !IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Alt must be up as well, so AltGr, which Windows reports as Ctrl with Alt, does not count as
// Ctrl.
bool CtrlKey(const MSG& msg, UINT key) {
    return msg.message == WM_KEYDOWN && msg.wParam == key && (GetKeyState(VK_CONTROL) & 0x8000) &&
           !(GetKeyState(VK_MENU) & 0x8000) && !(GetKeyState(VK_SHIFT) & 0x8000);
}

bool CopyToClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner))
        return false;
    EmptyClipboard();
    // Includes the null that CF_UNICODETEXT needs: three characters take 8 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool done = false;
    if (memory != nullptr) {
        if (void* p = GlobalLock(memory)) {
            std::memcpy(p, text.c_str(), bytes);
            GlobalUnlock(memory);
            // The clipboard owns the memory once it took it.
            done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        if (!done)
            GlobalFree(memory);
    }
    CloseClipboard();
    return done;
}

TOthersDisabled::TOthersDisabled(HWND window) {
    // The callback cannot capture anything, so the window and the list reach it through this
    // struct, which outlives the enumeration.
    struct TCollect {
        HWND Window;
        std::vector<HWND>* Out;
    } collect{window, &FDisabled};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto& c = *reinterpret_cast<TCollect*>(lp);
            // Windows that are already disabled are left out, so the destructor does not enable
            // what an outer dialog had blocked.
            if (hwnd != c.Window && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd))
                c.Out->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&collect));
    for (HWND w : FDisabled)
        EnableWindow(w, FALSE);
}

// Should run before the dialog is destroyed, or Windows may activate another program because this
// one's windows are still disabled. Windows closed in the meantime are skipped.
TOthersDisabled::~TOthersDisabled() {
    for (auto it = FDisabled.rbegin(); it != FDisabled.rend(); ++it)
        if (IsWindow(*it))
            EnableWindow(*it, TRUE);
}

} // namespace cu::win32
