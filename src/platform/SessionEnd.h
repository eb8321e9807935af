#pragma once

#include <chrono>
#include <string>

namespace cu {

// The end of the user's session. Once it began, windows close, questions
// take the answer that changes nothing, and a running update stops and rolls
// back. The session-end watcher marks it as soon as the signal arrives, on
// its own thread; the mark stays until the process ends.
void MarkSessionEnding();
bool SessionEnding();
// Forgets the mark: for tests, which end many sessions in one process.
void ClearSessionEnding();

// Reads one line from `fd` (its end, CR LF or LF, removed), waiting as long
// as it takes. False at the end of the input, or at once when the session
// ends while waiting (SessionEnding then tells which).
bool ReadInputLine(int fd, std::string& line);

// Waits `time`, or less when the session ends meanwhile: false then (and at
// once when it has ended already).
bool WaitUnlessSessionEnds(std::chrono::milliseconds time);

} // namespace cu
