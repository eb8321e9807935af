#pragma once

namespace cu::test {

// Ends a child process at once, as a crash would, and reaps it.
void KillChild(int pid);

// Waits until the child processes this process has started and that still
// run have ended (on POSIX: reaps one child, if there is any).
void WaitForStartedChildren();

} // namespace cu::test
