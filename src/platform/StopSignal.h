#pragma once

namespace cu {

// A service process stops on SIGTERM or SIGINT. BlockStopSignals must run
// on the main thread before any other thread starts, so that every thread
// inherits the mask and the signal reaches only WaitForStopSignal.
void BlockStopSignals();

// A peer that hangs up mid-answer must fail the write, not end the process.
void IgnoreBrokenPipe();

// Blocks until SIGTERM or SIGINT arrives; returns the signal number.
int WaitForStopSignal();

} // namespace cu
