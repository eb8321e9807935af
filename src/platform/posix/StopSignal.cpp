/*
 * Stop signals are taken synchronously with sigwait instead of in handlers. BlockStopSignals must
 * run before other threads start, since they inherit its mask and an unblocked thread could be
 * killed by the signal.
 */
#include "platform/StopSignal.h"

#include <csignal>
#include <pthread.h>

namespace cu {
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void BlockStopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void IgnoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

int WaitForStopSignal(const std::function<void()>& onReload) {
    const sigset_t set = StopSet();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (sig != SIGHUP)
            return sig;
        // A further SIGHUP during the callback stays pending for the next sigwait.
        if (onReload)
            onReload();
    }
}

} // namespace cu
