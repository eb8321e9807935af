#pragma once

#include <functional>
#include <string>

namespace cu {

// The client environment of any executable of the client: ini path,
// instance names, the version-dependent registry root, the reaction to a
// second instance and to the end of the session.

// Name of the mutex of this client instance ("Orvant Soft Mutex: ...").
extern std::string InstanceMutexName;
// Where a second instance sends its bring-to-front request: the socket
// named after InstanceMutexName.
extern std::string BringToFrontMessage;

// The request a second instance sends.
inline constexpr const char* kBringToFrontRequest = "BringToFront";

// b when a is empty, a when b is empty, else a + "_" + b.
std::string JoinNames(const std::string& a, const std::string& b);

// The whole start-up: ClientIniPath, instance paths, instance guard, the
// updater parameters under the final RegistryRoot, product title.
// `shutdownCallback` runs when the session ends (may be empty).
void PrepareClientStart(const std::string& clientExePath, std::function<void()> shutdownCallback);

// Registration-free classes of the client's libraries: the masks of the
// client ini's "LibPath" list, relative to the program folder, or else
// "*.ocx" in it. PrepareClientStart skips it for the updater itself.
void RegisterOcxLibraries(const std::string& programDir);

void InitInstancePaths(const std::string& clientExePath);
void InitInstanceGuard();
void InitProductInfo();

// Whether another instance of the client runs; "/INSTANCE" says no. With
// `take` the instance mutex is taken when free and held to the end.
bool IsClientRunning(bool take);

// What the application does on a bring-to-front request (restore and raise
// its window); set by the user interface, run on the main thread.
void SetBringToFrontHandler(std::function<void()> handler);

// The bring-to-front reaction, on the main thread: runs the handler.
void BringToFront();

// The end-of-session reaction, on the main thread: two log lines around the
// shutdown callback and the closing of every window, then the main loop is
// told to quit.
void OnSessionEnd();
// Runs OnSessionEnd when the session is ending and it has not run yet: the
// watcher marks the end before it posts the reaction, so a question woken
// by the mark may bring the run to its end first.
void FinishSessionEnd();

// Stops listening for requests and clears InstanceMutexName.
void DoneClientStart();

} // namespace cu
