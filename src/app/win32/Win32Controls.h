#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace cu::win32 {

// What every native window of the program is built from: the monitor's
// scale, the system's dialog font at that scale, child controls and window
// classes.

// The dots per inch of the monitor the window is on; 96 where the system
// cannot tell (older than Windows 10).
UINT WindowDpi(HWND hwnd);

// A length given at 96 dots per inch, at `dpi`.
int Scaled(int length, UINT dpi);

// The system's message font at `dpi`; one per scale, kept for the life of
// the program.
HFONT DialogFont(UINT dpi = 96);
// The system's icon title font at `dpi`, kept the same way.
HFONT IconFont(UINT dpi = 96);

// A visible child control in the dialog font. `id` names it for WM_COMMAND
// and GetDlgItem; -1 when nothing refers to it.
HWND CreateChild(HWND parent, LPCWSTR cls, const std::wstring& text, DWORD style, int id,
                 HFONT font, DWORD exStyle = 0);

// Registers the window class `name` of this program once, in the dialog
// colour, with the arrow cursor.
void RegisterWindowClass(LPCWSTR name, WNDPROC proc);

// The extent of a text in the font, wrapped at `maxWidth`.
SIZE TextExtent(HWND hwnd, HFONT font, const std::wstring& text, int maxWidth);

// Places a top-level window of the given outer size at the centre of the
// work area of the monitor it is on.
void CenterOnMonitor(HWND hwnd, int width, int height);

// The window's text.
std::wstring WindowText(HWND hwnd);

// The object a window was created for (the creation parameter), kept in its
// user data from WM_NCCREATE on; nullptr before.
template <class T> T* WindowOwner(HWND hwnd, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// After a move to a monitor of another scale (WM_DPICHANGED): the controls in
// the font of the new scale, the window at the place the system suggests.
void ApplyScale(HWND window, LPARAM suggestedRect, std::initializer_list<HWND> controls,
                HFONT font);

// Answers WM_GETMINMAXINFO with a minimum size given at 96 dots per inch.
LRESULT MinimumSize(LPARAM minMaxInfo, int width, int height, UINT dpi);

// Runs the thread's messages, with the dialog keys (Tab, Enter, Esc) of
// `dialog`, until `done` is true. False when the program's quit arrived
// instead; it is posted again for the loop outside.
// `keys`, when given, sees each message first and takes it by returning true
// (the dialog's own shortcuts).
bool DialogLoop(HWND dialog, const std::function<bool()>& done,
                const std::function<bool(const MSG&)>& keys = nullptr);

// True for a key press of `key` with Ctrl held (and neither Alt nor Shift).
bool CtrlKey(const MSG& msg, UINT key);

// Puts the text on the clipboard; false when the clipboard is held elsewhere.
bool CopyToClipboard(HWND owner, const std::wstring& text);

// While it lives, the thread's other visible windows take no input: what a
// modal display does to them.
class TOthersDisabled {
public:
    explicit TOthersDisabled(HWND window);
    ~TOthersDisabled();
    TOthersDisabled(const TOthersDisabled&) = delete;
    TOthersDisabled& operator=(const TOthersDisabled&) = delete;

private:
    std::vector<HWND> FDisabled;
};

} // namespace cu::win32
