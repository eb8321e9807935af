#pragma once

namespace cu::win32 {

// The end of the user's session closes every window of the program, modal
// ones included; a second instance's request brings them to the front.
void InstallWin32AllWindows();
void InstallWin32BringToFront();

} // namespace cu::win32
