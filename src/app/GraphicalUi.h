#pragma once

#include <memory>

namespace cu {

// The windowed user interface of the platform the program was built for.

// True when windows can be shown (a reachable display).
bool GraphicalUiAvailable();

// Installs the windowed implementations of every window and dialog and the
// matching main-thread loop. The returned object keeps the interface alive and
// must live as long as the program.
std::shared_ptr<void> InstallGraphicalUi(int& argc, char** argv);

} // namespace cu
