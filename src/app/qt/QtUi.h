#pragma once

#include <memory>

class QApplication;

namespace cu {

// Makes the QApplication and installs the Qt implementations of every window
// and dialog and Qt's event loop as the main-thread loop. The caller keeps the
// application for the life of the program.
std::unique_ptr<QApplication> InstallQtUi(int& argc, char** argv);

} // namespace cu
