/*
 * Sets the queue-based main loop first, then installs the text versions of the message, progress,
 * dialog and settings windows.
 */
#include "app/text/TextUi.h"

#include "app/text/TextAppMessageBox.h"
#include "app/text/TextDialogs.h"
#include "app/text/TextProgressWindow.h"
#include "app/text/TextSettingsWindow.h"
#include "platform/MainLoop.h"

namespace cu {

void InstallTextUi() {
    SetMainLoop(CreateQueueMainLoop());
    InstallTextAppMessage();
    InstallTextProgForm();
    InstallTextNServerDlgs();
    InstallTextMainForm();
}

} // namespace cu
