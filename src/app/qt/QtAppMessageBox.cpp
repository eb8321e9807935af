/*
 * Installs a message box that blocks until the user closes it and stays above other windows. The
 * result is IDOK however it is closed.
 */
#include "app/qt/QtAppMessageBox.h"

#include "app/qt/QtText.h"
#include "uiseam/UiSlot.h"

#include <QMessageBox>
#include <QString>

namespace cu {

int TQtAppMessageBox::Show(const std::string& caption, const std::string& text, int flags) {
    // Bits 4 to 7 select the icon; other flag bits are ignored here.
    const QMessageBox::Icon icon = (flags & 0xF0) == MB_ICONERROR         ? QMessageBox::Critical
                                   : (flags & 0xF0) == MB_ICONINFORMATION ? QMessageBox::Information
                                                                          : QMessageBox::NoIcon;
    // Texts break lines with CR alone as well; Qt breaks only at LF.
    QString body = QStr(text);
    // Pairs go first: replacing CR alone first would turn one CR LF into two breaks.
    body.replace("\r\n", "\n").replace("\n\r", "\n").replace('\r', '\n');
    QMessageBox box(icon, QStr(caption), body, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    return IDOK;
}

void InstallQtAppMessage() {
    UiSlot<IAppMessageBox>::Install(std::make_shared<TQtAppMessageBox>());
}

} // namespace cu
