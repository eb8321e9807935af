#pragma once

#include <windows.h>

namespace cu::win32 {

// What the native dialogs share: their window, destroyed with the object;
// the window procedure, which hands a message to the form once the controls
// it touches exist; the move to a monitor of another scale; and the end of
// the window.
class TWin32Form {
public:
    TWin32Form(const TWin32Form&) = delete;
    TWin32Form& operator=(const TWin32Form&) = delete;

    HWND Handle() const { return FWindow; }

protected:
    TWin32Form() = default;
    virtual ~TWin32Form();

    // Registers a window class of forms; CreateWindowExW then gets
    // CreateParam() as its last argument.
    static void RegisterFormClass(LPCWSTR name);
    void* CreateParam() { return this; }

    // The form's own messages; what it does not answer goes to
    // DefWindowProcW.
    virtual LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // True once the controls its messages touch exist.
    virtual bool Built() const = 0;
    // After FDpi changed: the controls in the new font, laid out anew at
    // the place the system suggests.
    virtual void Rescale(LPARAM suggestedRect) = 0;

    HWND FWindow = nullptr;
    UINT FDpi = 96;

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

} // namespace cu::win32
