#pragma once

#include "platform/MainLoop.h"

namespace cu {

// The main-thread loop over the thread's window messages: posted work runs
// also while a dialog's own loop is running, as with any window message. The
// thread that creates it is its main thread.
std::shared_ptr<IMainLoop> CreateWin32MainLoop();

} // namespace cu
