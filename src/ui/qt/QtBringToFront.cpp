/*
 * Registers a handler that raises and activates the visible top-level Qt windows.
 */
#include "ui/qt/QtBringToFront.h"

#include "updater/Client_Start.h"

#include <QApplication>
#include <QWidget>

namespace cu {

void InstallQtBringToFront() {
    SetBringToFrontHandler([] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            // Restored first, since raising a minimized window leaves it minimized.
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        }
    });
}

} // namespace cu
