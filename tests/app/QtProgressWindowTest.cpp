/*
 * Checks three Qt parts of the user interface: the progress window, the message box and the main
 * loop. The window tests call the form as its user would and then read the widgets underneath. The
 * message box is answered by a timer from within its own modal loop, and the main loops are handed
 * to shared checks. All of it needs a QApplication, so each test calls App() first.
 */
#include "app/qt/QtProgressWindow.h"
#include "MainLoopChecks.h"
#include "QtTestApp.h"
#include "app/qt/QtAppMessageBox.h"
#include "app/qt/QtMainLoop.h"
#include "platform/MainLoop.h"
#include "uiseam/UiSlot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace cu;

namespace {

QApplication& App() {
    return test::EnsureQtApp();
}

} // namespace

TEST(QtProgForm, LayoutAndRussianTextRenderToPng) {
    App();
    TQtProgForm form;
    form.SetCaption("Обновление файлов программы");
    form.SetStatusText("Ожидание завершения клиента");
    form.SetMax(100);
    form.Show();
    // Each SetStatus also moves the bar one step, so forty calls against a maximum of 100 leave it
    // at 40.
    for (int i = 0; i < 40; ++i)
        form.SetStatus("Копируется файл: \\ЮЛЬ\\Справочник.dll");

    QDialog* w = form.Widget();
    EXPECT_EQ(w->size(), QSize(490, 58));
    EXPECT_EQ(w->windowTitle(), QString("Обновление файлов программы"));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(w->findChild<QLabel*>("Image1")->geometry().size(), QSize(40, 40));
    EXPECT_EQ(form.StatusLabel()->text(), QString("Копируется файл: \\ЮЛЬ\\Справочник.dll"));
    EXPECT_EQ(form.ProgressBar()->value(), 40);
    EXPECT_GT(form.ProgressBar()->y(), form.StatusLabel()->y());
    // Closing it is refused: only its user frees it.
    w->close();
    EXPECT_TRUE(w->isVisible());

    ASSERT_TRUE(test::SaveScreen(w, "ProgForm"));
    // grab draws the window without its frame, so the label's geometry can index the image as long
    // as the label sits directly in the window and one unit is one pixel.
    const QImage shot = w->grab().toImage();
    // The status line is drawn: its area holds more than one colour.
    const QRect text = form.StatusLabel()->geometry();
    const QRgb first = shot.pixel(text.topLeft());
    bool drawn = false;
    for (int x = text.left(); x < text.right() && !drawn; ++x)
        for (int y = text.top(); y < text.bottom() && !drawn; ++y)
            drawn = shot.pixel(x, y) != first;
    EXPECT_TRUE(drawn);
}

TEST(QtProgForm, BarNeverPassesItsMaximum) {
    App();
    TQtProgForm form;
    form.SetMax(2);
    // Three steps more than the maximum: both the counter and the bar must stop at 2.
    for (int i = 0; i < 5; ++i)
        form.SetStatus("x");
    EXPECT_EQ(form.Position(), 2);
    EXPECT_EQ(form.ProgressBar()->value(), 2);
}

TEST(QtAppMessage, ShowsTheIconCaptionAndText) {
    App();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    // The box is modal: look at it from the loop and press OK.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    TQtAppMessageBox boxes;
    EXPECT_EQ(boxes.Show("Обновление клиентской части", "Ошибка.\r\rТекст", MB_ICONERROR), IDOK);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, QString("Обновление клиентской части"));
    // Each lone carriage return becomes a line feed, so the pair gives one blank line.
    EXPECT_EQ(text, QString("Ошибка.\n\nТекст"));
}

TEST(QtMainLoop, SendFromAWorkerRunsOnTheGuiThreadAndCarriesErrors) {
    App();
    auto loop = CreateQtMainLoop();
    // The expectations live in the shared check; this test only supplies the Qt loop, so changing
    // them affects every test that calls the check.
    test::CheckSendFromWorker(*loop);
}

TEST(QtMainLoop, AFailingPostedCallIsReportedAndTheQueueGoesOn) {
    App();
    auto loop = CreateQtMainLoop();
    test::CheckPostedFailureIsReported(*loop);
}
