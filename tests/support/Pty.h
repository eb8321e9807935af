#pragma once

// A pseudo-terminal that stands for the user's terminal: a test types into
// its master side what a dialog (or a child process) reads from its slave
// side.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace cu::test {

class Pty {
public:
    Pty() {
        Master = posix_openpt(O_RDWR | O_NOCTTY);
        if (Master >= 0 && grantpt(Master) == 0 && unlockpt(Master) == 0)
            Slave = ptsname(Master);
    }
    ~Pty() {
        if (Master >= 0)
            close(Master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void Type(const std::string& text) const {
        ASSERT_EQ(write(Master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    int Master = -1;
    std::string Slave; // the slave's path; empty when none could be made
};

} // namespace cu::test
