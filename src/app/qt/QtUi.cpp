/*
 * Creates the QApplication and then registers the Qt main loop and the Qt version of each window
 * and dialog. Nothing is shown here; the installed pieces are used later, when the program asks
 * for them.
 */
#include "app/qt/QtUi.h"

#include "app/qt/QtAllWindows.h"
#include "app/qt/QtAppMessageBox.h"
#include "app/qt/QtBringToFront.h"
#include "app/qt/QtDialogs.h"
#include "app/qt/QtMainLoop.h"
#include "app/qt/QtProgressWindow.h"
#include "app/qt/QtSettingsWindow.h"
#include "platform/MainLoop.h"

#include <QApplication>

namespace cu {

std::unique_ptr<QApplication> InstallQtUi(int& argc, char** argv) {
    // The application comes first, because Qt widgets cannot be created without it. It keeps a
    // reference to argc, so the caller's variable must outlive it.
    auto app = std::make_unique<QApplication>(argc, argv);
    SetMainLoop(CreateQtMainLoop());
    InstallQtAppMessage();
    InstallQtProgForm();
    InstallQtDialogs();
    qt::InstallQtMainForm();
    InstallQtBringToFront();
    InstallQtAllWindows();
    return app;
}

} // namespace cu
