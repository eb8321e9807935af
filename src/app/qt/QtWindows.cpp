/*
 * Holds what the Qt dialogs have in common: their title, their icons, their placement and the way
 * they call for attention. TypeIcon turns a message type into an icon kind, which SystemIconPixmap
 * turns into a picture from the current style. DrawAttention runs either its built-in steps or a
 * replacement hook kept for the whole process.
 */
#include "app/qt/QtWindows.h"

#include "uiseam/AppMessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace cu {

// Takes the first title that is not empty: the program's own, then Qt's display name, then the
// application name.
QString ApplicationTitle() {
    if (const std::string own = AppTitle(); !own.empty())
        return QString::fromStdString(own);
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

QPixmap SystemIconPixmap(QMessageBox::Icon icon, int size) {
    // Information is the starting value, so its case below has nothing to set. NoIcon returns a
    // null pixmap.
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (icon) {
    case QMessageBox::Warning:
        which = QStyle::SP_MessageBoxWarning;
        break;
    case QMessageBox::Critical:
        which = QStyle::SP_MessageBoxCritical;
        break;
    case QMessageBox::Question:
        which = QStyle::SP_MessageBoxQuestion;
        break;
    case QMessageBox::Information:
        break;
    case QMessageBox::NoIcon:
        return {};
    }
    return QApplication::style()->standardIcon(which).pixmap(size, size);
}

QMessageBox::Icon TypeIcon(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

void CenterOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // The frame counts the title bar and borders, so the visible window is centred and not just
    // its contents. The screen's origin matters with several monitors: on one that starts at x =
    // 1920 and is 1920 wide, a frame of 490 goes to 1920 + 715 = 2635.
    const QRect frame = window->frameGeometry();
    window->move(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2);
}

namespace {
// A static inside the function is created on first use, so the order in which other static objects
// start up does not matter.
std::function<void(QWidget*)>& AttentionHook() {
    static std::function<void(QWidget*)> hook;
    return hook;
}
} // namespace

void SetAttentionHook(std::function<void(QWidget*)> hook) {
    AttentionHook() = std::move(hook);
}

void DrawAttention(QWidget* window) {
    if (AttentionHook()) {
        AttentionHook()(window);
        return;
    }
    // Four flashes of 75 ms each way, as far as the window manager shows them.
    QApplication::alert(window, 4 * 2 * 75);
    QApplication::beep();
    window->raise();
    window->activateWindow();
}

} // namespace cu
