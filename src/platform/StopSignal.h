#pragma once

#include <functional>

namespace cu {

// A service process stops on SIGTERM or SIGINT and re-reads its settings on
// SIGHUP. BlockStopSignals must run on the main thread before any other
// thread starts, so that every thread inherits the mask and the signals
// reach only WaitForStopSignal.
void BlockStopSignals();

// A peer that hangs up mid-answer must fail the write, not end the process.
void IgnoreBrokenPipe();

// Blocks until SIGTERM or SIGINT arrives; returns the signal number. Each
// SIGHUP meanwhile runs `onReload` (when given) on the calling thread.
int WaitForStopSignal(const std::function<void()>& onReload = {});

} // namespace cu
