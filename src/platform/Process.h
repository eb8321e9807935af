#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cu {

// A process opened for waiting (a pidfd: it names the process itself, so a
// reused id cannot be mistaken for it).
class ProcessHandle {
public:
    enum class WaitResult { Ended, TimedOut, Failed };

    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Null when the process does not exist (any more) or cannot be opened.
    static std::unique_ptr<ProcessHandle> Open(int pid);

    WaitResult Wait(int timeoutMs);
    void Close();

private:
    explicit ProcessHandle(int fd) : FFd(fd) {}
    int FFd = -1;
};

// Starts `exe` with the arguments of `params` (split by SplitCommandLine), the
// current environment and working folder. Returns the child's id, or 0 when it
// could not be started.
int StartProcess(const std::string& exe, const std::string& params);

// Reaps a child started by StartProcess and returns its exit status (-1 when
// it ended by a signal or was not a child).
int WaitForChild(int pid);

int CurrentProcessId();

// The program's arguments in UTF-8, without its own path. On Windows they are
// split from the raw command line by SplitCommandLine's rules, the rules
// StartProcess's callers quote by, and keep characters outside the ANSI code
// page; elsewhere they are `argv` as given.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Full path of the running executable.
std::string ExecutablePath();

// The file name of one of our programs on this system: "updater" here,
// "updater.exe" on Windows.
std::string ExecutableName(const std::string& program);

void SleepMs(int ms);

// True when the standard stream (0, 1 or 2) is a terminal.
bool IsTerminal(int stdStream);

// The terminal output of a program that has no console of its own (the
// Windows program is a windowed one, so that a start from the client flashes
// no console) goes to the console of the shell that started it; standard
// streams redirected to a file or a pipe stay where they are. Elsewhere there
// is nothing to do.
void AttachParentConsole();

} // namespace cu
