/*
 * Registers a handler that raises and activates each visible top-level window and leaves hidden
 * ones hidden.
 */
#include "app/qt/QtBringToFront.h"

#include "updater/ClientEnvironment.h"

#include <QApplication>
#include <QWidget>

namespace cu {

void InstallQtBringToFront() {
    SetBringToFrontHandler([] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            // A minimized window still counts as visible to Qt.
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        }
    });
}

} // namespace cu
