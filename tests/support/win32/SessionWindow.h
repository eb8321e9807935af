#pragma once

#include <windows.h>

namespace cu::test {

// The hidden window of this process that receives the end of the session;
// null when the session is not watched.
HWND SessionWindowOfThisProcess();

} // namespace cu::test
