/*
 * Lets blocking waits end early when the session ends. MarkSessionEnding sets a flag and puts one
 * byte in a pipe; the waits check the flag and poll the pipe beside their own input. They never
 * read that byte, so it wakes every waiter until ClearSessionEnding drains it.
 */
#include "platform/SessionEnd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cu {
namespace {

std::atomic<bool> gEnding{false};

// Readable while the session ends, so that every wait on input wakes up,
// also those that begin later. Made once, before any signal can arrive.
class TEndPipe {
public:
    // On failure both ends are -1, which poll ignores: waits then still work, but see the end only
    // when they next check the flag.
    TEndPipe() {
        if (::pipe2(FFd, O_CLOEXEC | O_NONBLOCK) != 0)
            FFd[0] = FFd[1] = -1;
    }
    int ReadEnd() const { return FFd[0]; }
    void Raise() const {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(FFd[1], &c, 1);
    }
    void Drain() const {
        char buf[64];
        // The pipe is non-blocking, so an empty one makes read fail and ends the loop instead of
        // hanging.
        while (::read(FFd[0], buf, sizeof buf) > 0) {
        }
    }

private:
    int FFd[2];
};

TEndPipe& EndPipe() {
    static TEndPipe pipe;
    return pipe;
}

// One byte from `fd`: 1 read, 0 end of input, -1 the session ends.
int ReadByte(int fd, char& c) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {EndPipe().ReadEnd(), POLLIN, 0}};
    for (;;) {
        if (gEnding.load())
            return -1;
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        // Checked before the input, so the session's end wins when both are ready.
        if (fds[1].revents != 0)
            return -1;
        const ssize_t r = ::read(fd, &c, 1);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return r > 0 ? 1 : 0;
    }
}

} // namespace

void MarkSessionEnding() {
    EndPipe();
    // The exchange lets only the first of several calls write a byte.
    if (!gEnding.exchange(true))
        EndPipe().Raise();
}

bool SessionEnding() {
    return gEnding.load();
}

void ClearSessionEnding() {
    gEnding = false;
    EndPipe().Drain();
}

bool ReadInputLine(int fd, std::string& line) {
    line.clear();
    bool any = false;
    for (char c;;) {
        const int r = ReadByte(fd, c);
        if (r < 0)
            return false;
        // A last line without a newline still counts: "ab" at the end of input gives true, and the
        // next call gives false.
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
    pollfd end{EndPipe().ReadEnd(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + time;
    while (!gEnding.load()) {
        // Recomputed on each pass, so a poll cut short by a signal or by the cap below does not
        // shorten the whole wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        ::poll(&end, 1, int(std::min<int64_t>(left.count(), 1 << 30)));
    }
    return false;
}

} // namespace cu
