#include "support/ChildProcesses.h"

#include <csignal>
#include <sys/wait.h>

namespace cu::test {

void KillChild(int pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

void WaitForStartedChildren() {
    int status = 0;
    ::waitpid(-1, &status, 0);
}

} // namespace cu::test
