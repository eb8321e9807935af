/*
 * Hides Qt behind two plain functions; callers keep the application as an opaque shared handle.
 */
#include "app/GraphicalUi.h"

#include "app/qt/QtUi.h"

#include <QApplication>

namespace cu {

bool GraphicalUiAvailable() {
    return DisplayReachable();
}

std::shared_ptr<void> InstallGraphicalUi(int& argc, char** argv) {
    return std::shared_ptr<QApplication>(InstallQtUi(argc, argv));
}

} // namespace cu
