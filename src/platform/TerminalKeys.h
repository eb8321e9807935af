#pragma once

#include <functional>
#include <memory>

namespace cu {

// Single key presses from the input `fd` while the object lives. A terminal
// is switched to key-by-key input without echo and put back afterwards;
// each key calls `onKey` on the object's own thread.
class TTerminalKeys {
public:
    explicit TTerminalKeys(int fd, std::function<void(char key)> onKey);
    // Stops the thread and puts the terminal back.
    ~TTerminalKeys();
    TTerminalKeys(const TTerminalKeys&) = delete;
    TTerminalKeys& operator=(const TTerminalKeys&) = delete;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace cu
