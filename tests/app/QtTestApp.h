#pragma once

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace cu::test {

// One QApplication for the whole test binary; the offscreen platform comes
// from the environment ctest sets.
inline QApplication& EnsureQtApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    static int argc = 1;
    static char arg0[] = "test_ui";
    static char* argv[] = {arg0, nullptr};
    // Reachable from this static for the process's life: Qt must not be torn
    // down during static destruction.
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Обновление клиентской части"));
    return *app;
}

// Renders a window into <build>/screens/<name>.png for a reviewer to look at.
inline bool SaveScreen(QWidget* window, const std::string& name) {
    const QString dir = QStringLiteral(CU_BINARY_DIR "/screens");
    QDir().mkpath(dir);
    return window->grab().save(dir + QLatin1Char('/') + QString::fromStdString(name) +
                               QStringLiteral(".png"));
}

// Runs `act` once the modal loop started by `show` is running; returns what
// `show` returns.
template <class Show> auto WhileModal(std::function<void()> act, Show show) {
    QTimer::singleShot(0, qApp, std::move(act));
    return show();
}

} // namespace cu::test
