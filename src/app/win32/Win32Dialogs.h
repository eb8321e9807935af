#pragma once

namespace cu {

// The message dialogs and the application message box as native windows.
void InstallWin32Dialogs();

} // namespace cu
