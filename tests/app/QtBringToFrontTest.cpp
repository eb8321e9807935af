/*
 * Minimizes a real widget and checks that BringToFront restores it through the installed Qt
 * handler.
 */
#include "app/qt/QtBringToFront.h"
#include "QtTestApp.h"
#include "lib/Log.h"
#include "lib/ProductVars.h"
#include "support/RegistrySandbox.h"
#include "updater/ClientEnvironment.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace cu;

TEST(QtBringToFront, RestoresAMinimizedWindow) {
    cu::test::EnsureQtApp();
    cu::test::RegistrySandbox box; // the log line goes to a temporary home
    // LogDir is a global, so its value is kept here and put back at the end.
    const std::string savedLogDir = LogDir;
    InitLogDir();
    InstallQtBringToFront();
    QWidget window;
    window.showMinimized();
    // The event loop must run for the window state to settle before it is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    BringToFront();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    SetBringToFrontHandler(nullptr);
    LogDir = savedLogDir;
}
