#pragma once

namespace cu {

// Installs the terminal implementations of every window and dialog and the
// plain-queue main-thread loop.
void InstallTextUi();

} // namespace cu
