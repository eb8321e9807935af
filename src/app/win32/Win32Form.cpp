/*
 * Ties a native window to its form object. Messages reach Dispatch only while FWindow is set and
 * Built() is true, so those sent during creation or after WM_DESTROY get the default handling.
 */
#include "app/win32/Win32Form.h"

#include "app/win32/Win32Controls.h"

namespace cu::win32 {

TWin32Form::~TWin32Form() {
    if (FWindow == nullptr)
        return;
    // The form is half gone: its window ends without asking it anything.
    SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
    DestroyWindow(FWindow);
}

void TWin32Form::RegisterFormClass(LPCWSTR name) {
    RegisterWindowClass(name, WndProc);
}

LRESULT CALLBACK TWin32Form::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = WindowOwner<TWin32Form>(hwnd, message, lParam);
    if (form == nullptr || form->FWindow == nullptr || !form->Built())
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DPICHANGED:
        form->FDpi = HIWORD(wParam);
        form->Rescale(lParam);
        return 0;
    case WM_DESTROY:
        // The system has ended the window; with the handle cleared, the destructor does not
        // destroy it again.
        form->FWindow = nullptr;
        return 0;
    default:
        return form->Dispatch(message, wParam, lParam);
    }
}

} // namespace cu::win32
