/*
 * Drives the Qt dialogs through the toolkit-neutral interfaces. Each modal case hands WhileModal
 * two callables: the second opens the dialog and waits on it, the first acts on the open dialog,
 * and the second's result is then compared. The callbacks find their dialog as the application's
 * active modal widget, so the dialog must be open before they act. The last test ends waits by
 * closing all windows as a session end does.
 */
#include "app/qt/QtDialogs.h"
#include "app/qt/QtErrorDialog.h"
#include "app/qt/QtJobStatusWindow.h"
#include "app/qt/QtMessageDialog.h"

#include "app/QtTestApp.h"

#include "app/qt/QtAllWindows.h"
#include "platform/Exception.h"
#include "platform/SessionEnd.h"
#include "uiseam/AllWindows.h"
#include "uiseam/ErrorDialog.h"
#include "uiseam/JobStatusWindow.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace cu {
namespace {

class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application must exist before any widget is created.
        test::EnsureQtApp();
        InstallQtDialogs();
    }

    // Presses the standard message box button with the given role's answer.
    static std::function<void()> Press(QMessageBox::StandardButton which,
                                       QStringList* seen = nullptr) {
        // The captures are copies because the callback outlives this call; a list passed as `seen`
        // must live until the dialog has closed. ASSERT_NE needs a function returning void, which
        // the callback is.
        return [which, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            if (seen)
                for (QAbstractButton* b : box->buttons())
                    *seen << QString::number(box->standardButton(b));
            box->button(which)->click();
        };
    }
};

TEST_F(QtDialogsTest, StandardMessageBoxButtonsAndAnswers) {
    QStringList seen;
    EXPECT_TRUE(test::WhileModal(Press(QMessageBox::Yes, &seen),
                                 [] { return TDlg::Confirm("Удалить файл?", false); }));
    EXPECT_EQ(seen.size(), 2) << "Yes and No";
    EXPECT_FALSE(test::WhileModal(Press(QMessageBox::No),
                                  [] { return TDlg::Confirm("Удалить файл?", false); }));
    // With true as the second argument the box also offers Cancel, and that answer arrives as
    // EAbort instead of a return value.
    EXPECT_THROW(test::WhileModal(Press(QMessageBox::Cancel),
                                  [] { return TDlg::Confirm("Удалить файл?", true); }),
                 EAbort);

    // Press appends to the list, so the buttons of the earlier box must go first.
    seen.clear();
    EXPECT_EQ(test::WhileModal(Press(QMessageBox::Ok, &seen),
                               [] { return TDlg::MsgBox("Готово", TMsgDlgType::mtInformation); }),
              mrOk);
    EXPECT_EQ(seen, QStringList{QString::number(QMessageBox::Ok)});
    EXPECT_EQ(
        test::WhileModal(Press(QMessageBox::No), [] { return TDlg::YesNoCancel("Сохранить?"); }),
        mrNo);
    // Here true makes Error raise EAbort once the box is confirmed; the return after it only gives
    // the lambda a result type.
    EXPECT_THROW(test::WhileModal(Press(QMessageBox::Ok),
                                  [] {
                                      TDlg::Error("Сбой", true);
                                      return 0;
                                  }),
                 EAbort);
}

TEST_F(QtDialogsTest, StandardMessageBoxSpeaksRussian) {
    QStringList captions;
    test::WhileModal(
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Qt marks the shortcut letter of a caption with "&", which is taken out before
            // comparing.
            for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No})
                captions << box->button(b)->text().remove(QLatin1Char('&'));
            box->button(QMessageBox::Yes)->click();
        },
        [] { return TDlg::Confirm("Удалить файл?", false); });
    EXPECT_EQ(captions, (QStringList{"Да", "Нет"}));
}

TEST_F(QtDialogsTest, SystemMessageDialogAndErrorDialogThroughTheirInterfaces) {
    const int yes = test::WhileModal(
        [] {
            auto* dlg = qobject_cast<qt::TMsgDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            // The first button of the mbYesNo set is Yes, hence the mrYes expected below.
            dlg->Buttons.front()->click();
        },
        [] { return cu::TMsgDlg::ShowConfirmation("Продолжить", mbYesNo); });
    EXPECT_EQ(yes, mrYes);

    const int yesToAll = test::WhileModal(
        [] {
            auto* dlg = qobject_cast<qt::TNErrorDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->btnYesToAll->click();
        },
        [] {
            return cu::TNErrorDlg::ShowDlg(
                std::vector<TNErrorDlgError>{{"", "Дата вне периода", "", true, true}});
        });
    EXPECT_EQ(yesToAll, ErrorDlgYesToAll);
    // An empty error list returns at once, so no callback is needed to close a dialog.
    EXPECT_EQ(cu::TNErrorDlg::ShowDlg(std::vector<TNErrorDlgError>{}), ErrorDlgNothing);
}

TEST_F(QtDialogsTest, StatusWindowThroughItsInterface) {
    std::shared_ptr<IStatusForm> status = CreateStatusForm(StatusFlagCancel | StatusFlagHide);
    // The cast shows that the factory gave the Qt adapter and not another implementation of the
    // interface.
    auto* adapter = dynamic_cast<TStatusFormAdapter*>(status.get());
    ASSERT_NE(adapter, nullptr);
    // CloseForm called during the modal wait ends it with StatusResultClosed, a different answer
    // from the StatusResultCancel that a session end gives.
    const int result =
        test::WhileModal([&] { status->CloseForm(); }, [&] { return status->ShowFormModal(); });
    EXPECT_EQ(result, StatusResultClosed);
}

} // namespace
} // namespace cu

namespace cu {
namespace {

// The end of the session closes every open window, modal ones included; each
// wait on one returns with the answer that changes nothing.
TEST_F(QtDialogsTest, SessionEndClosesOpenDialogsWithTheSafeAnswer) {
    // CloseAllWindows needs its Qt implementation installed, which SetUp does not do.
    InstallQtAllWindows();
    // The mark is set before the windows close, so whatever runs during closing already sees the
    // session as ending.
    auto endSession = [] {
        MarkSessionEnding();
        CloseAllWindows();
    };
    EXPECT_FALSE(
        test::WhileModal(endSession, [] { return TDlg::Confirm("Удалить файл?", false); }));
    // The mark is process-wide and stays until cleared; each dialog below must open in an ordinary
    // session, and later tests must not inherit it.
    ClearSessionEnding();
    // The error dialog answers No here, so a session end never counts as consent to go on.
    EXPECT_EQ(
        test::WhileModal(
            endSession,
            [] {
                return TNErrorDlg::ShowDlg(TNErrorDlgError{"", "Счёт закрыт", "", true, true});
            }),
        ErrorDlgNo);
    ClearSessionEnding();
    auto status = CreateStatusForm(StatusFlagCancel | StatusFlagHide);
    EXPECT_EQ(test::WhileModal(endSession, [&] { return status->ShowFormModal(); }),
              StatusResultCancel);
    ClearSessionEnding();
    // No dialog may stay modal once all three waits have returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace cu
