#include "support/SessionEndRequest.h"

#include "platform/InstanceChannel.h"
#include "support/win32/SessionWindow.h"

#include <string_view>

namespace cu::test {

HWND SessionWindowOfThisProcess() {
    HWND session = nullptr;
    ::EnumWindows(
        [](HWND hwnd, LPARAM found) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            wchar_t cls[64] = {};
            ::GetClassNameW(hwnd, cls, 64);
            if (pid != ::GetCurrentProcessId() || std::wstring_view(cls) != kSessionWindowClass)
                return TRUE;
            *reinterpret_cast<HWND*>(found) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&session));
    return session;
}

void RequestSessionEnd() {
    const HWND session = SessionWindowOfThisProcess();
    if (!session)
        return;
    ::SendMessageW(session, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    ::PostMessageW(session, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
}

} // namespace cu::test
