/*
 * Sets up the terminal interface, beginning with the queue main loop in which modal status windows
 * wait.
 */
#include "ui/text/TextUi.h"

#include "platform/MainLoop.h"
#include "ui/text/TextAppMessage.h"
#include "ui/text/TextMainForm.h"
#include "ui/text/TextNServerDlgs.h"
#include "ui/text/TextProgForm.h"

namespace cu {

void InstallTextUi() {
    SetMainLoop(CreateQueueMainLoop());
    InstallTextAppMessage();
    InstallTextProgForm();
    InstallTextNServerDlgs();
    InstallTextMainForm();
}

} // namespace cu
