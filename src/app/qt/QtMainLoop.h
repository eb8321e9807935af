#pragma once

#include "platform/MainLoop.h"

namespace cu {

// Qt's event loop as the main-thread loop (needs a QCoreApplication).
std::shared_ptr<IMainLoop> CreateQtMainLoop();

} // namespace cu
