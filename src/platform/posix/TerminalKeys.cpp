/*
 * Reads single keys from a terminal on a thread of its own and passes each to onKey there. The
 * constructor switches the terminal to key-by-key input; the destructor wakes the thread through a
 * pipe, joins it and puts the saved settings back.
 */
#include "platform/TerminalKeys.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace cu {

struct TTerminalKeys::TState {
    int Fd = -1;
    int Wake[2] = {-1, -1};
    bool Restore = false;
    termios Saved{};
    std::thread Thread;
};

TTerminalKeys::TTerminalKeys(int fd, std::function<void(char key)> onKey)
    : FState(std::make_unique<TState>()) {
    TState& s = *FState;
    s.Fd = fd;
    // Fails when the input is no terminal, such as a pipe; bytes are then still read, with nothing
    // to restore.
    if (::tcgetattr(fd, &s.Saved) == 0) {
        termios raw = s.Saved;
        // ISIG is left alone, so Ctrl+C still raises its signal.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        s.Restore = ::tcsetattr(fd, TCSANOW, &raw) == 0;
    }
    if (::pipe2(s.Wake, O_CLOEXEC) != 0)
        return; // no way to stop a reader: keys are not read
    s.Thread = std::thread([fd, wake = s.Wake[0], onKey = std::move(onKey)] {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || fds[1].revents != 0)
                return;
            char c;
            const ssize_t r = ::read(fd, &c, 1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return; // the input ended: no more keys
            onKey(c);
        }
    });
}

TTerminalKeys::~TTerminalKeys() {
    TState& s = *FState;
    if (s.Thread.joinable()) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(s.Wake[1], &c, 1);
        // The join must precede the closes, as the thread polls the pipe. The destructor must
        // therefore not run inside onKey: a thread cannot join itself.
        s.Thread.join();
    }
    for (int fd : s.Wake)
        if (fd >= 0)
            ::close(fd);
    if (s.Restore)
        ::tcsetattr(s.Fd, TCSANOW, &s.Saved);
}

} // namespace cu
