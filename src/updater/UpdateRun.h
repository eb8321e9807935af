#pragma once

#include <string>

namespace cu {

// True once the start entry has tried to connect: engines show the progress
// window only then.
extern bool ShowProgress;

inline constexpr const char* UpdaterMutexName = "Orvant Soft Mutex: updater";

// Takes the updater's own mutex for the rest of the process. False when
// another updater holds it (or it cannot be made).
bool AcquireUpdaterMutex();
// Lets the mutex go (end of process, tests).
void ReleaseUpdaterMutex();

// The program folder with a trailing "/".
std::string GetProgramDir();

// One update run. In update mode ("/UPDATEMODE") a failure is reported and the
// client restarted; otherwise the failure is reported and raised again.
void RunUpdate(bool interactive);

// How many RunUpdate calls of this process ended with the folder up to date
// (or in an abort the end of the user's session asked for).
int SucceededUpdates();

// Waits for the process named by "/ROOTPROCESS" to end; raises when it does
// not end in time.
void WaitForParent();

// Starts the client again with this program's switches, less "/UPDATEMODE",
// plus "/AFTERUPDATE".
void RestartClient();

} // namespace cu
