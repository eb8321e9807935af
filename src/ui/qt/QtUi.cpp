/*
 * Tells whether the environment names a display, and sets up the Qt interface on a new
 * QApplication that the caller owns.
 */
#include "ui/qt/QtUi.h"

#include "platform/MainLoop.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/QtAppMessage.h"
#include "ui/qt/QtBringToFront.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/QtProgForm.h"

#include <QApplication>
#include <cstdlib>

namespace cu {

bool DisplayReachable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty does not count.
        if (v && *v)
            return true;
    }
    return false;
}

std::unique_ptr<QApplication> InstallQtUi(int& argc, char** argv) {
    // Made before the other parts, which need it. It keeps references to argc and argv, so both
    // must outlive it.
    auto app = std::make_unique<QApplication>(argc, argv);
    SetMainLoop(CreateQtMainLoop());
    InstallQtAppMessage();
    InstallQtProgForm();
    InstallQtDialogs();
    qt::InstallQtMainForm();
    InstallQtBringToFront();
    return app;
}

} // namespace cu
