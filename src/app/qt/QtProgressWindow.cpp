/*
 * Shows the state of a running job in a small fixed-size dialog. The form owns the dialog, and the
 * picture, status line and bar are children that go with it. Changed() is the one path from the
 * base class's caption, status text, maximum and position to the screen; it runs once at the end
 * of construction and through the virtual method after that. A factory placed in the UI slot
 * creates the forms.
 */
#include "app/qt/QtProgressWindow.h"

#include "app/qt/QtText.h"
#include "app/qt/QtWindows.h"
#include "uiseam/UiSlot.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace cu {
namespace {

// Neither the close box nor Escape may end the window: its user frees it.
class TProgDialog : public QDialog {
public:
    // CustomizeWindowHint turns off the default title bar buttons, so just the hints named here
    // apply.
    TProgDialog()
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowStaysOnTopHint) {}

protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Escape)
            QDialog::keyPressEvent(e);
    }
};

// A download arrow over a folder-blue disc.
QPixmap Picture() {
    QPixmap pm(40, 40);
    // A new pixmap has undefined contents, so it is cleared before the disc is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2f, 0x6f, 0xb5));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 36, 36);
    QPainterPath arrow;
    arrow.moveTo(16, 9);
    arrow.lineTo(24, 9);
    arrow.lineTo(24, 20);
    arrow.lineTo(30, 20);
    arrow.lineTo(20, 31);
    arrow.lineTo(10, 20);
    arrow.lineTo(16, 20);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return pm;
}

class TQtProgFormFactory : public IProgFormFactory {
public:
    std::unique_ptr<TProgForm> CreateProgForm() override { return std::make_unique<TQtProgForm>(); }
};

} // namespace

TQtProgForm::TQtProgForm() : FDialog(new TProgDialog) {
    FDialog->setObjectName("ProgForm");
    FDialog->setFixedSize(490, 58);

    FImage = new QLabel(FDialog);
    FImage->setObjectName("Image1");
    FImage->setGeometry(8, 9, 40, 40);
    FImage->setPixmap(Picture());

    FStatusLabel = new QLabel(FDialog);
    FStatusLabel->setObjectName("StatusLabel");
    FStatusLabel->setGeometry(56, 6, 426, 22);
    FStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    FProgressBar = new QProgressBar(FDialog);
    FProgressBar->setObjectName("ProgressBar");
    FProgressBar->setGeometry(56, 32, 426, 18);
    FProgressBar->setTextVisible(false);

    Changed();
}

// The dialog has no parent that would free it; deleting it also deletes the child widgets.
TQtProgForm::~TQtProgForm() {
    delete FDialog;
}

void TQtProgForm::Show() {
    CenterOnScreen(FDialog);
    FDialog->show();
}

void TQtProgForm::Repaint() {
    // repaint() draws at once, so the window is refreshed even while the caller keeps the event
    // loop waiting.
    FDialog->repaint();
}

void TQtProgForm::Changed() {
    FDialog->setWindowTitle(QStr(Caption()));
    FStatusLabel->setText(QStr(StatusText()));
    // The range goes first because QProgressBar ignores a value outside its current range. A Max()
    // of 0 gives the range 0 to 0, which Qt draws as a busy indicator.
    FProgressBar->setRange(0, Max());
    FProgressBar->setValue(Position());
}

void InstallQtProgForm() {
    UiSlot<IProgFormFactory>::Install(std::make_shared<TQtProgFormFactory>());
}

} // namespace cu
