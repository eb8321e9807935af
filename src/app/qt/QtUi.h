#pragma once

#include <memory>

class QApplication;

namespace cu {

// True when a display is reachable: an explicit QT_QPA_PLATFORM (the offscreen
// one of tests included), a Wayland socket, or an X display (a local one only
// when its socket exists).
bool DisplayReachable();

// Makes the QApplication and installs the Qt implementations of every window
// and dialog and Qt's event loop as the main-thread loop. The caller keeps the
// application for the life of the program.
std::unique_ptr<QApplication> InstallQtUi(int& argc, char** argv);

} // namespace cu
