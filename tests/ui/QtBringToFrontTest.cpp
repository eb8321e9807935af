/*
 * Minimizes a widget, calls BringToFront with the Qt handler installed and checks that it is
 * restored; pending events are processed after both changes so the window state settles.
 */
#include "ui/qt/QtBringToFront.h"
#include "QtTestApp.h"
#include "updater/Client_Start.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace cu;

TEST(QtBringToFront, RestoresAMinimizedWindow) {
    cu::test::EnsureQtApp();
    InstallQtBringToFront();
    QWidget window;
    window.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.isMinimized());
    BringToFront();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    SetBringToFrontHandler(nullptr);
}
