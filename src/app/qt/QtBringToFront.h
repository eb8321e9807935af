#pragma once

namespace cu {

// A second instance's request restores the application's windows and
// raises them.
void InstallQtBringToFront();

} // namespace cu
