#include "platform/TerminalKeys.h"

#include "platform/win32/WinApi.h"

#include <io.h>
#include <thread>

namespace cu {

struct TTerminalKeys::TState {
    HANDLE Input = INVALID_HANDLE_VALUE;
    DWORD SavedMode = 0;
    bool Restore = false;
    win::THandle Stop;
    std::thread Thread;
};

// Only a console has keys: its input records are read as they come, without
// line input or echo; any other input gives no keys.
TTerminalKeys::TTerminalKeys(int fd, std::function<void(char key)> onKey)
    : FState(std::make_unique<TState>()) {
    TState& s = *FState;
    s.Input = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (s.Input == INVALID_HANDLE_VALUE || !::GetConsoleMode(s.Input, &s.SavedMode))
        return;
    s.Restore =
        ::SetConsoleMode(
            s.Input, s.SavedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) != 0;
    s.Stop.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!s.Stop)
        return; // no way to stop a reader: keys are not read
    s.Thread = std::thread([input = s.Input, stop = s.Stop.Get(), onKey = std::move(onKey)] {
        const HANDLE waits[2] = {stop, input};
        for (;;) {
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                return;
            INPUT_RECORD records[16];
            DWORD got = 0;
            if (!::ReadConsoleInputW(input, records, 16, &got))
                return;
            for (DWORD i = 0; i < got; ++i) {
                const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
                // Keys of the ASCII range only, as a terminal sends them;
                // releases, shifts and mouse records are not keys.
                if (records[i].EventType == KEY_EVENT && key.bKeyDown &&
                    key.uChar.UnicodeChar != 0 && key.uChar.UnicodeChar < 0x80)
                    for (WORD n = 0; n < key.wRepeatCount; ++n)
                        onKey(static_cast<char>(key.uChar.UnicodeChar));
            }
        }
    });
}

TTerminalKeys::~TTerminalKeys() {
    TState& s = *FState;
    if (s.Thread.joinable()) {
        ::SetEvent(s.Stop.Get());
        s.Thread.join();
    }
    if (s.Restore)
        ::SetConsoleMode(s.Input, s.SavedMode);
}

} // namespace cu
