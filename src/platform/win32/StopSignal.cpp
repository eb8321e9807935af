#include "platform/StopSignal.h"

#include "platform/win32/WinApi.h"

#include <atomic>
#include <csignal>

namespace cu {
namespace {

HANDLE StopEvent() {
    static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<int> gStopSignal{0};

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        gStopSignal = SIGINT;
        ::SetEvent(StopEvent());
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        gStopSignal = SIGTERM;
        ::SetEvent(StopEvent());
        // Returning would end the process at once; the main thread's orderly
        // stop ends it instead (or the system, when that takes too long).
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void BlockStopSignals() {
    StopEvent();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void IgnoreBrokenPipe() {
    // Windows reports a write to a closed connection as a failed call and
    // never ends the process for it: nothing to change.
}

int WaitForStopSignal(const std::function<void()>&) {
    // Windows has no signal that asks a service to read its settings again.
    ::WaitForSingleObject(StopEvent(), INFINITE);
    return gStopSignal.load();
}

} // namespace cu
