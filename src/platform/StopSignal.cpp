/*
 * Blocks SIGTERM and SIGINT so that they stay pending until sigwait takes them as a plain return
 * value; both steps share StopSet, so the sets cannot drift apart.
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

int WaitForStopSignal() {
    const sigset_t set = StopSet();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return sig;
}

} // namespace cu
