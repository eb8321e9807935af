#include "platform/SessionEnd.h"

#include "platform/win32/WinApi.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <io.h>
#include <map>
#include <mutex>
#include <thread>

namespace cu {
namespace {

std::atomic<bool> gEnding{false};

// Signalled while the session ends, so that every wait on input wakes up,
// also those that begin later.
HANDLE EndEvent() {
    static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// A blocking read on a pipe or console cannot be woken on Windows, so each
// input is read on a thread of its own into a queue; a caller waits for the
// queue or the end of the session, whichever comes first, and no byte read
// is lost to a wait that ended.
class TInputReader {
public:
    explicit TInputReader(HANDLE input) : FReady(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        std::thread([this, input] { Run(input); }).detach(); // lives as long as the input
    }

    // 1 a byte, 0 the end of the input, -1 the session ends.
    int Next(char& c) {
        for (;;) {
            if (gEnding.load())
                return -1;
            {
                std::lock_guard lock(FLock);
                if (!FBytes.empty()) {
                    c = FBytes.front();
                    FBytes.pop_front();
                    if (FBytes.empty() && !FEnded)
                        ::ResetEvent(FReady.Get());
                    return 1;
                }
                if (FEnded)
                    return 0;
            }
            const HANDLE waits[2] = {FReady.Get(), EndEvent()};
            ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        }
    }

private:
    void Run(HANDLE input) {
        char buf[512];
        for (;;) {
            DWORD n = 0;
            const bool ok = ::ReadFile(input, buf, sizeof buf, &n, nullptr) != 0;
            std::lock_guard lock(FLock);
            FBytes.insert(FBytes.end(), buf, buf + n);
            if (!ok || n == 0)
                FEnded = true;
            ::SetEvent(FReady.Get());
            if (FEnded)
                return;
        }
    }

    std::mutex FLock;
    std::deque<char> FBytes;
    bool FEnded = false;
    win::THandle FReady;
};

TInputReader* ReaderOf(int fd) {
    static std::mutex lock;
    static std::map<int, TInputReader*> readers; // kept: their threads may still read
    std::lock_guard guard(lock);
    auto& reader = readers[fd];
    if (!reader) {
        const HANDLE input = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
        if (input == INVALID_HANDLE_VALUE)
            return nullptr;
        reader = new TInputReader(input);
    }
    return reader;
}

} // namespace

void MarkSessionEnding() {
    gEnding = true;
    ::SetEvent(EndEvent());
}

bool SessionEnding() {
    return gEnding.load();
}

void ClearSessionEnding() {
    gEnding = false;
    ::ResetEvent(EndEvent());
}

bool ReadInputLine(int fd, std::string& line) {
    line.clear();
    TInputReader* reader = ReaderOf(fd);
    if (!reader)
        return false;
    bool any = false;
    for (char c;;) {
        const int r = reader->Next(c);
        if (r < 0)
            return false;
        if (r == 0)
            return any;
        any = true;
        if (c == '\n')
            break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool WaitUnlessSessionEnds(std::chrono::milliseconds time) {
    if (gEnding.load())
        return false;
    const DWORD ms = DWORD(std::clamp<int64_t>(time.count(), 0, 0x7fffffff));
    return ::WaitForSingleObject(EndEvent(), ms) == WAIT_TIMEOUT && !gEnding.load();
}

} // namespace cu
