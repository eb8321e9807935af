#pragma once

namespace cu::test {

// Ends the user's session for this process as the system would: SIGTERM on
// POSIX; on Windows the end-of-session messages to the session window, which
// then holds its thread for the orderly close, so once per test program.
void RequestSessionEnd();

} // namespace cu::test
