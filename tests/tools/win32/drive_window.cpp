// Drives another program's windows through window messages, as a user at the
// keyboard and mouse would, for the tests of the native windows:
//   drive_window wait CLASS CAPTION [MS]   waits for a visible top-level
//                                          window (CLASS "-": any class) and
//                                          prints its handle
//   drive_window gone HANDLE [MS]          waits for the window to go
//   drive_window controls HANDLE           one line per child control:
//                                          id, class, state, text; a list
//                                          box's entries follow as "  entry"
//                                          lines with their item data
//   drive_window click HANDLE ID           presses the control (BM_CLICK)
//   drive_window settext HANDLE ID TEXT    replaces the control's text
//   drive_window type HANDLE ID TEXT       types the text into the control
//   drive_window key HANDLE VK             a key press on the window's focus
//   drive_window close HANDLE              the window's close box
// Texts are UTF-8. Exit code 0 done, 1 not found in time, 2 bad usage.
#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::wstring TextOf(HWND hwnd) {
    // WM_GETTEXT reaches into the other program; GetWindowText would not
    // for its controls.
    const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(
        SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::string ClassOf(HWND hwnd) {
    wchar_t cls[128] = {};
    GetClassNameW(hwnd, cls, 128);
    return cu::Narrow(cls);
}

HWND HandleArg(const std::wstring& text) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(std::stoll(text)));
}

struct TFind {
    std::wstring Class, Caption;
    HWND Found = nullptr;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM lp) {
    auto& f = *reinterpret_cast<TFind*>(lp);
    if (!IsWindowVisible(hwnd) || TextOf(hwnd) != f.Caption)
        return TRUE;
    if (f.Class != L"-" && cu::Widen(ClassOf(hwnd)) != f.Class)
        return TRUE;
    f.Found = hwnd;
    return FALSE;
}

// The window's thread's focus is where keys go; GetFocus only knows this
// thread's.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr ? info.hwndFocus : window;
}

std::string State(HWND control) {
    std::string state = IsWindowEnabled(control) ? "enabled" : "disabled";
    if (!IsWindowVisible(control))
        state += ",hidden";
    if (ClassOf(control) == "Button") {
        const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_AUTORADIOBUTTON || style == BS_RADIOBUTTON || style == BS_CHECKBOX ||
            style == BS_AUTOCHECKBOX)
            state +=
                SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? ",checked" : ",unchecked";
        if (style == BS_DEFPUSHBUTTON)
            state += ",default";
    }
    if (FocusOf(GetAncestor(control, GA_ROOT)) == control)
        state += ",focus";
    return state;
}

BOOL CALLBACK ListControl(HWND child, LPARAM) {
    Print(std::to_string(GetDlgCtrlID(child)) + "\t" + ClassOf(child) + "\t" + State(child) + "\t" +
          cu::Narrow(TextOf(child)));
    if (ClassOf(child) == "ListBox") {
        const LRESULT count = SendMessageW(child, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring entry(static_cast<size_t>(SendMessageW(child, LB_GETTEXTLEN, i, 0)) + 1,
                               L'\0');
            entry.resize(static_cast<size_t>(
                SendMessageW(child, LB_GETTEXT, i, reinterpret_cast<LPARAM>(entry.data()))));
            Print("  entry\t" + std::to_string(SendMessageW(child, LB_GETITEMDATA, i, 0)) + "\t" +
                  cu::Narrow(entry));
        }
    }
    return TRUE;
}

int Run(const std::vector<std::wstring>& a) {
    if (a.size() < 2)
        return 2;
    const std::wstring& command = a[1];
    if (command == L"wait" && a.size() >= 4) {
        TFind find{a[2], a[3]};
        const int bound = a.size() > 4 ? std::stoi(a[4]) : 60000;
        for (int waited = 0; waited <= bound; waited += 50) {
            EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&find));
            if (find.Found != nullptr) {
                // Painted before anyone looks at it.
                SendMessageTimeoutW(find.Found, WM_NULL, 0, 0, SMTO_BLOCK, 5000, nullptr);
                Print(std::to_string(reinterpret_cast<INT_PTR>(find.Found)));
                return 0;
            }
            Sleep(50);
        }
        return 1;
    }
    if (a.size() < 3)
        return 2;
    const HWND window = HandleArg(a[2]);
    if (command == L"gone") {
        const int bound = a.size() > 3 ? std::stoi(a[3]) : 60000;
        for (int waited = 0; waited <= bound; waited += 50) {
            if (!IsWindow(window) || !IsWindowVisible(window))
                return 0;
            Sleep(50);
        }
        return 1;
    }
    if (!IsWindow(window))
        return 1;
    if (command == L"controls") {
        Print("0\t" + ClassOf(window) + "\t" + State(window) + "\t" + cu::Narrow(TextOf(window)));
        EnumChildWindows(window, ListControl, 0);
        return 0;
    }
    if (command == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"key" && a.size() == 4) {
        const WPARAM vk = static_cast<WPARAM>(std::stoi(a[3]));
        const HWND focus = FocusOf(window);
        PostMessageW(focus, WM_KEYDOWN, vk, 1);
        PostMessageW(focus, WM_KEYUP, vk, 0xC0000001);
        return 0;
    }
    if (a.size() < 4)
        return 2;
    const HWND control = GetDlgItem(window, std::stoi(a[3]));
    if (control == nullptr)
        return 1;
    if (command == L"click") {
        // Posted: the press may start a run that ends only with the program.
        PostMessageW(control, BM_CLICK, 0, 0);
        return 0;
    }
    if (command == L"settext" && a.size() == 5) {
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[4].c_str()));
        return 0;
    }
    if (command == L"type" && a.size() == 5) {
        for (wchar_t c : a[4])
            SendMessageW(control, WM_CHAR, c, 1);
        return 0;
    }
    return 2;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    try {
        const int code = Run(args);
        if (code == 2)
            std::fprintf(stderr, "drive_window: bad usage (see the head of its source)\n");
        std::fflush(stdout);
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drive_window: %s\n", e.what());
        return 2;
    }
}
