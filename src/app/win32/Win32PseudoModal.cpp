/*
 * Holds the mouse off a thread's other windows by replacing their window procedures while a form
 * is open. DivertWindows collects the visible top-level windows and diverts them; the former
 * procedure and a count of holders are kept as properties on the window itself, where nested calls
 * find them. RestoreWindows lowers the count and puts the procedure back when the last holder
 * leaves. The list of open forms has no lock, so calls belong on one thread.
 */
#include "app/win32/Win32PseudoModal.h"

#include <algorithm>

namespace cu::win32 {
namespace {

constexpr wchar_t kWndProc[] = L"WndProc";
constexpr wchar_t kUpdateCount[] = L"UpdateCount";

// Windows whose pseudo-modal state is open, outermost first.
std::vector<HWND>& OpenForms() {
    static std::vector<HWND> forms;
    return forms;
}

// Searches from the innermost form outwards, passing over forms that are hidden or already
// destroyed.
HWND ActiveForm() {
    const std::vector<HWND>& forms = OpenForms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if (IsWindow(*it) && IsWindowVisible(*it))
            return *it;
    return nullptr;
}

WNDPROC StoredProc(HWND hwnd) {
    return reinterpret_cast<WNDPROC>(GetPropW(hwnd, kWndProc));
}

LRESULT CALLBACK PseudoModalWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC stored = StoredProc(hwnd);
    if (stored == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_MOUSEACTIVATE: {
        const HWND active = ActiveForm();
        // With no visible form, or on the form itself when it was diverted too, the click takes
        // its usual course.
        if (active == nullptr || active == hwnd)
            break;
        DrawAttention(active);
        // Neither activates the window nor lets the click through to it.
        return MA_NOACTIVATEANDEAT;
    }
    case WM_NCHITTEST:
        // Caption, borders and system buttons cannot be grabbed.
        CallWindowProcW(stored, hwnd, message, wParam, lParam);
        return HTCLIENT;
    default:
        break;
    }
    return CallWindowProcW(stored, hwnd, message, wParam, lParam);
}

void Divert(HWND window) {
    // Already diverted by an outer form, so just one more holder: the count goes from 1 to 2, the
    // inner form's end brings it back to 1, and the outer form's end restores the window.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == PseudoModalWndProc) {
        const auto count = reinterpret_cast<INT_PTR>(GetPropW(window, kUpdateCount));
        SetPropW(window, kUpdateCount, reinterpret_cast<HANDLE>(count + 1));
        return;
    }
    const LONG_PTR old = GetWindowLongPtrW(window, GWLP_WNDPROC);
    // Both properties are set before the procedure is swapped, since PseudoModalWndProc looks up
    // the former one for each message.
    SetPropW(window, kWndProc, reinterpret_cast<HANDLE>(old));
    SetPropW(window, kUpdateCount, reinterpret_cast<HANDLE>(INT_PTR{1}));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PseudoModalWndProc));
}

void Restore(HWND window) {
    if (!IsWindow(window) || StoredProc(window) == nullptr)
        return;
    const auto count = reinterpret_cast<INT_PTR>(GetPropW(window, kUpdateCount));
    if (count > 1) {
        SetPropW(window, kUpdateCount, reinterpret_cast<HANDLE>(count - 1));
        return;
    }
    // The reverse order of Divert: the former procedure is back in place before the property that
    // holds it goes.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StoredProc(window)));
    RemovePropW(window, kWndProc);
    RemovePropW(window, kUpdateCount);
}

struct TCollect {
    HWND Form;
    bool DivertSelf;
    std::vector<HWND> Windows;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM lp) {
    auto& c = *reinterpret_cast<TCollect*>(lp);
    if (IsWindowVisible(hwnd) && (hwnd != c.Form || c.DivertSelf))
        c.Windows.push_back(hwnd);
    return TRUE;
}

} // namespace

std::vector<HWND> DivertWindows(HWND form, bool divertSelf) {
    TCollect collect{form, divertSelf, {}};
    EnumThreadWindows(GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&collect));
    std::vector<HWND> list;
    for (HWND window : collect.Windows) {
        Divert(window);
        // Put in front, so RestoreWindows goes through the windows in the reverse of the order
        // they were diverted in.
        list.insert(list.begin(), window);
    }
    OpenForms().push_back(form);
    return list;
}

void RestoreWindows(HWND form, std::vector<HWND>& list) {
    for (HWND window : list)
        Restore(window);
    list.clear();
    std::erase(OpenForms(), form);
}

void DrawAttention(HWND window) {
    FLASHWINFO flash{sizeof(flash), window, FLASHW_CAPTION, 4, 75};
    FlashWindowEx(&flash);
    MessageBeep(MB_OK);
}

} // namespace cu::win32
