/*
 * Starts, watches and waits for processes, and answers a few questions about the current one.
 * StartProcess yields a process id, which WaitForChild turns into an exit code; ProcessHandle
 * waits with a timeout through a pidfd and needs no parent relationship, but learns only that the
 * process ended.
 */
#include "platform/Process.h"

#include "platform/CommandLine.h"
#include "platform/Exception.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cu {

std::unique_ptr<ProcessHandle> ProcessHandle::Open(int pid) {
    if (pid <= 0)
        return nullptr;
    // The descriptor stays tied to this process even if its number is later reused.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ProcessHandle>(new ProcessHandle(fd));
}

ProcessHandle::WaitResult ProcessHandle::Wait(int timeoutMs) {
    if (FFd < 0)
        return WaitResult::Failed;
    pollfd p{FFd, POLLIN, 0};
    int r;
    do {
        // A pidfd becomes readable when its process ends. A negative timeout waits without limit,
        // and a signal restarts the wait with the full timeout.
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return WaitResult::TimedOut;
    if (r < 0 || (p.revents & (POLLERR | POLLNVAL)))
        return WaitResult::Failed;
    return WaitResult::Ended;
}

void ProcessHandle::Close() {
    if (FFd >= 0) {
        close(FFd);
        FFd = -1;
    }
}

ProcessHandle::~ProcessHandle() {
    Close();
}

int StartProcess(const std::string& exe, const std::string& params) {
    std::vector<std::string> args = SplitCommandLine(params);
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, with no PATH search. Failure comes back as an error number and is
    // reported as 0.
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

// Works for children of this process only. One killed by a signal has no exit code and gives -1.
int WaitForChild(int pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int CurrentProcessId() {
    return static_cast<int>(getpid());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void AttachParentConsole() {}

std::string ExecutableName(const std::string& program) {
    return program;
}

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        throw Exception("Cannot find the path of the running executable");
    return std::string(buf.data(), static_cast<size_t>(n));
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsTerminal(int stdStream) {
    return isatty(stdStream) == 1;
}

} // namespace cu
