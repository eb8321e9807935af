#include "app/GraphicalUi.h"

// Before <windows.h> (through the native windows' headers): its message box
// names are macros there.
#include "uiseam/AppMessageBox.h"

#include "app/text/TextUi.h"
#include "app/win32/Win32AllWindows.h"
#include "app/win32/Win32Dialogs.h"
#include "app/win32/Win32ErrorDialog.h"
#include "app/win32/Win32MainLoop.h"
#include "app/win32/Win32ProgressWindow.h"
#include "app/win32/Win32SettingsWindow.h"
#include "app/win32/Win32StatusWindow.h"
#include "platform/MainLoop.h"

#include <windows.h>

namespace cu {

bool GraphicalUiAvailable() {
    // A service or a session without a desktop has no visible window station.
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    return station != nullptr &&
           GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::shared_ptr<void> InstallGraphicalUi(int&, char**) {
    // What has no native form falls back on the terminal's.
    InstallTextUi();
    SetMainLoop(CreateWin32MainLoop());
    InstallWin32Dialogs();
    InstallWin32ProgForm();
    win32::InstallWin32StatusForm();
    win32::InstallWin32ErrorDialog();
    win32::InstallWin32MainForm();
    win32::InstallWin32AllWindows();
    win32::InstallWin32BringToFront();
    return std::make_shared<int>(0);
}

} // namespace cu
