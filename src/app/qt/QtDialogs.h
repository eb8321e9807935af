#pragma once

namespace cu {

// Makes the Qt windows answer the status window, error dialog and message
// dialog interfaces. Needs a QApplication; call on the user-interface thread.
void InstallQtDialogs();

} // namespace cu
