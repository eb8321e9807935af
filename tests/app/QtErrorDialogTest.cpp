/*
 * Drives the error dialog through its public widgets and checks the title, buttons, error rows,
 * tabs, clipboard text and heights that result. Most tests build a TNErrorDlg, call Init either
 * bare with one ShowError per entry, or once with answer, message and details together, and then
 * read the widgets back. ShowList and ShowOne block until the dialog closes, so they run inside
 * test::WhileModal, whose first callable acts on the open dialog. The fixture provides the
 * QApplication and helpers that report the visible buttons and tabs. The developer switch is an
 * environment variable shared by the whole process, so tests set it before they create a dialog.
 */
#include "app/qt/QtErrorDialog.h"
#include "app/qt/QtClipboard.h"

#include "app/QtTestApp.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace cu::qt {
namespace {

const char* const kIgnoreTitle = "Ошибки при выполнении операции. Игнорировать?";
const char* const kErrorTitle = "Ошибки при выполнении операции.";

// The parameters put the texts that tests set most often first, while the braces follow the field
// order of TNErrorDlgError, where the response leads. All three texts have the same type, so a
// mix-up between the two orders would still compile.
TNErrorDlgError Err(const char* msg, bool ignorable, bool params = false, const char* info = "",
                    const char* response = "") {
    return {response, msg, info, ignorable, params};
}

// Sets or clears the developer switch for one test.
class DeveloperMode {
public:
    // The off case clears the variable instead of leaving it alone, so a value inherited from the
    // shell cannot change which tabs appear.
    explicit DeveloperMode(bool on) {
        if (on)
            setenv("developer", "1", 1);
        else
            unsetenv("developer");
    }
    // Removes the variable whatever it held before; no earlier value is restored. The tests
    // declare this object before the dialog, so the switch outlives the dialog that depends on it.
    ~DeveloperMode() { unsetenv("developer"); }
};

class ErrorDlgFormTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureQtApp(); }

    // A failed ASSERT returns from this helper only. The test is marked as failed, but the
    // caller's next lines still run.
    static void Show(TNErrorDlg& dlg) {
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    // Asks isHidden and not isVisible because many tests never show the dialog: children of an
    // unshown window are not visible, while isHidden tells whether the button itself was switched
    // off. The texts come in the order of the loop list, so expected lists must use it too.
    static QStringList VisibleButtons(const TNErrorDlg& dlg) {
        QStringList out;
        for (QPushButton* b : {dlg.btnYes, dlg.btnYesToAll, dlg.btnCancel})
            if (!b->isHidden())
                out << b->text();
        return out;
    }

    static QStringList VisibleTabs(const TNErrorDlg& dlg) {
        QStringList out;
        // A hidden tab bar counts as no tabs, since the pages are still in the widget and could
        // otherwise be reported while the dialog is collapsed.
        if (dlg.pgsData->tabBar()->isHidden())
            return out;
        for (int i = 0; i < dlg.pgsData->count(); ++i)
            if (dlg.pgsData->isTabVisible(i))
                out << dlg.pgsData->tabText(i);
        return out;
    }
};

// One error that cannot be ignored decides for the whole list: the first case mixes both kinds and
// still expects the title without the question and a lone OK. The two ignorable cases differ both
// in length and in the params flag, and only the longer one, which has the flag set, offers the
// yes-to-all button.
TEST_F(ErrorDlgFormTest, TitleAndButtonsForMixedLists) {
    struct Case {
        const char* name;
        std::vector<TNErrorDlgError> errors;
        const char* title;
        QStringList buttons;
    };
    const std::vector<Case> cases = {
        {"ignorable and not",
         {Err("Нарушена ссылочная целостность", true, true), Err("Документ заблокирован", false)},
         kErrorTitle,
         {"OK"}},
        {"two ignorable, one with parameters",
         {Err("Остаток отрицательный", true), Err("Дата вне периода", true, true)},
         kIgnoreTitle,
         {"Да", "Да для всех", "Нет"}},
        {"one ignorable without parameters",
         {Err("Остаток отрицательный", true)},
         kIgnoreTitle,
         {"Да", "Нет"}},
    };
    for (const Case& c : cases) {
        TNErrorDlg dlg;
        dlg.Init();
        for (const TNErrorDlgError& e : c.errors)
            dlg.ShowError(e);
        EXPECT_EQ(dlg.panTitleMsg->text(), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(VisibleButtons(dlg), c.buttons) << c.name;
        // The button that reads OK or Нет is the same btnCancel. It takes Enter only when the
        // errors cannot be ignored.
        EXPECT_EQ(dlg.btnCancel->isDefault(), !dlg.CanIgnore()) << c.name;
        EXPECT_EQ(dlg.trvData->topLevelItemCount(), static_cast<int>(c.errors.size())) << c.name;
    }
}

// The answers are 6 for yes, 14 for yes to all and 2 for cancel. Esc and the close box must also
// give 2, so leaving the dialog without an answer never counts as agreeing to ignore the errors.
TEST_F(ErrorDlgFormTest, ButtonResults) {
    struct Case {
        std::function<void(TNErrorDlg&)> act;
        int expected;
    };
    const std::vector<Case> cases = {
        {[](TNErrorDlg& d) { d.btnYes->click(); }, 6},
        {[](TNErrorDlg& d) { d.btnYesToAll->click(); }, 14},
        {[](TNErrorDlg& d) { d.btnCancel->click(); }, 2},
        {[](TNErrorDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {[](TNErrorDlg& d) { d.close(); }, 2},
    };
    for (const Case& c : cases) {
        const int result = test::WhileModal(
            [&] { c.act(*qobject_cast<TNErrorDlg*>(QApplication::activeModalWidget())); },
            [] { return TNErrorDlg::ShowList({Err("Дата вне периода", true, true)}); });
        EXPECT_EQ(result, c.expected);
    }
    // Not ignorable: the only button says "OK" and answers 2.
    const int ok = test::WhileModal(
        [] {
            auto* d = qobject_cast<TNErrorDlg*>(QApplication::activeModalWidget());
            EXPECT_EQ(d->btnCancel->text(), QStringLiteral("OK"));
            d->btnCancel->click();
        },
        [] { return TNErrorDlg::ShowOne(Err("Документ заблокирован", false)); });
    EXPECT_EQ(ok, 2);
    // An empty list gives 0 without asking anything. There is no WhileModal here to press a
    // button, so a dialog that opened would block the test.
    EXPECT_EQ(TNErrorDlg::ShowList({}), 0);
}

// Rows follow the order of the elements in the answer, and a WARNING becomes a row just as an
// ERROR does. Flags of 1 select imgIcons[1]; flags of 0 or a missing attribute select imgIcons[0].
TEST_F(ErrorDlgFormTest, ErrorListRowsTakeIconsFromFlags) {
    const std::string answer =
        "<RESULT><ERROR-LIST>"
        "<ERROR flags=\"1\"><MESSAGE><![CDATA[Первая]]></MESSAGE></ERROR>"
        "<ERROR><MESSAGE><![CDATA[Вторая]]></MESSAGE></ERROR>"
        "<WARNING flags=\"0\"><MESSAGE><![CDATA[Третья]]></MESSAGE></WARNING>"
        "</ERROR-LIST></RESULT>";
    TNErrorDlg dlg;
    // The message argument must give way to the list inside the answer. If it were added as well,
    // the tree would hold four rows and not three.
    dlg.Init(answer, "не показывается", "", true, false);
    ASSERT_EQ(dlg.trvData->topLevelItemCount(), 3);
    const int icons[] = {1, 0, 0};
    const char* texts[] = {"Первая", "Вторая", "Третья"};
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* item = dlg.trvData->topLevelItem(i);
        EXPECT_EQ(item->text(0), QString::fromUtf8(texts[i]));
        // QIcon::cacheKey identifies the shared icon contents, so equal keys mean that the row
        // carries this very icon and not one that merely looks alike.
        EXPECT_EQ(item->icon(0).cacheKey(), dlg.imgIcons[icons[i]].cacheKey()) << i;
    }
    EXPECT_TRUE(dlg.edtResponse->toPlainText().contains(QStringLiteral("ERROR-LIST")));
}

// When the answer cannot be read as XML, the message argument becomes the single row, with icon 0,
// and the answer goes to the response page unchanged.
TEST_F(ErrorDlgFormTest, AnswerThatIsNotXmlIsShownRaw) {
    TNErrorDlg dlg;
    dlg.Init("exception: нет доступа к таблице", "Нет доступа к таблице", "", false, false);
    ASSERT_EQ(dlg.trvData->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.trvData->topLevelItem(0)->text(0), QStringLiteral("Нет доступа к таблице"));
    EXPECT_EQ(dlg.trvData->topLevelItem(0)->icon(0).cacheKey(), dlg.imgIcons[0].cacheKey());
    EXPECT_EQ(dlg.edtResponse->toPlainText(), QStringLiteral("exception: нет доступа к таблице"));

    // Added to a list, a non-XML answer stays off the server-answer page.
    TNErrorDlg list;
    list.Init();
    list.ShowError(Err("Сбой", false, false, "", "exception: сбой"));
    EXPECT_TRUE(list.edtResponse->toPlainText().isEmpty());
}

TEST_F(ErrorDlgFormTest, TabsByContentAndDeveloperMode) {
    struct Case {
        const char* info;
        const char* response;
        bool developer;
        QStringList tabs;
        const char* current;
    };
    // Extra information brings the Подробно tab, and expanding then opens on it; otherwise the
    // error tab stays current. A response alone is not enough for the Ответ сервера tab: the third
    // and fourth cases differ only in the developer switch, and only the fourth shows it.
    const std::vector<Case> cases = {
        {"", "", false, {"Ошибка"}, "Ошибка"},
        {"Таблица DOCS", "", false, {"Ошибка", "Подробно"}, "Подробно"},
        {"", "<ERROR/>", false, {"Ошибка"}, "Ошибка"},
        {"", "<ERROR/>", true, {"Ошибка", "Ответ сервера"}, "Ошибка"},
        {"Таблица DOCS", "<ERROR/>", true, {"Ошибка", "Подробно", "Ответ сервера"}, "Подробно"},
    };
    for (const Case& c : cases) {
        DeveloperMode mode(c.developer);
        TNErrorDlg dlg;
        dlg.Init(c.response, "Сбой записи", c.info, false, false);
        EXPECT_TRUE(VisibleTabs(dlg).isEmpty()) << "collapsed shows no tabs";
        EXPECT_EQ(dlg.pgsData->currentWidget(), dlg.tabError);
        // Collapsed reads << and expanded reads >>, the reverse of the details button in TMsgDlg,
        // so the captions cannot be shared between the two dialogs.
        EXPECT_EQ(dlg.btnDetails->text(), QStringLiteral("<<"));
        dlg.btnDetailsClick();
        EXPECT_EQ(VisibleTabs(dlg), c.tabs) << c.info << c.response << c.developer;
        EXPECT_EQ(dlg.pgsData->tabText(dlg.pgsData->currentIndex()), QString::fromUtf8(c.current));
        EXPECT_EQ(dlg.btnDetails->text(), QStringLiteral(">>"));
        dlg.btnDetailsClick();
        EXPECT_TRUE(VisibleTabs(dlg).isEmpty());
    }
}

TEST_F(ErrorDlgFormTest, CtrlCCopiesErrorsAndDetails) {
    TNErrorDlg dlg;
    dlg.Init();
    dlg.ShowError(Err("A", true, false, "X"));
    dlg.ShowError(Err("", true));
    dlg.ShowError(Err("B", true));
    // Messages are joined with two carriage returns and the empty one is skipped, so three errors
    // give A, the separator and B, with no gap in the middle. Ctrl+C then adds the same separator,
    // the details and a closing CR LF.
    EXPECT_EQ(dlg.ErrorsText(), QStringLiteral("A\r\rB"));
    Show(dlg);
    TNClipboard::SetText({});
    QTest::keyClick(&dlg, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(TNClipboard::Text(), QStringLiteral("A\r\rB\r\rX\r\n"));

    // Also while the details memo has the focus; Ctrl+A there selects all.
    dlg.btnDetailsClick();
    dlg.edtAltMsg->setFocus();
    QTest::keyClick(dlg.edtAltMsg, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dlg.edtAltMsg->textCursor().selectedText(), QStringLiteral("X"));
    TNClipboard::SetText({});
    // Only X is selected, so the memo's own copy would put X alone on the clipboard. The full text
    // shows that the dialog handles the key before the memo does.
    QTest::keyClick(dlg.edtAltMsg, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(TNClipboard::Text(), QStringLiteral("A\r\rB\r\rX\r\n"));
}

TEST_F(ErrorDlgFormTest, ClickOpensAnEditorWhoseTextIsNotKept) {
    TNErrorDlg dlg;
    dlg.Init(std::string(), "Документ заблокирован", "", false, false);
    Show(dlg);
    QTreeWidgetItem* item = dlg.trvData->topLevelItem(0);
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the tree itself.
    const QPoint at = dlg.trvData->visualItemRect(item).center();
    QTest::mouseClick(dlg.trvData->viewport(), Qt::LeftButton, {}, at);
    auto* editor = dlg.trvData->viewport()->findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Документ заблокирован"));
    editor->setPlainText(QStringLiteral("другое"));
    // Calls by hand what the view calls when an edit is committed. The changed text must be
    // dropped, which lets the user work in the editor without altering the error row.
    dlg.trvData->itemDelegate()->setModelData(editor, dlg.trvData->model(),
                                              dlg.trvData->model()->index(0, 0));
    EXPECT_EQ(item->text(0), QStringLiteral("Документ заблокирован"));
}

TEST_F(ErrorDlgFormTest, ExtraInformationAccumulatesLineByLine) {
    TNErrorDlg dlg;
    dlg.Init();
    dlg.ShowError(Err("A", true, false, "первая"));
    dlg.ShowError(Err("B", true, false, "вторая"));
    EXPECT_EQ(dlg.edtAltMsg->toPlainText(), QStringLiteral("первая\nвторая"));
}

// Collapsed and expanded heights are remembered separately. On a screen 1080 high the first
// expansion gives 360; the resize makes that 417, collapsing returns to the old small height, and
// the next expansion must come back to 417 and not to 360.
TEST_F(ErrorDlgFormTest, EachStateKeepsItsHeight) {
    const int third = QGuiApplication::primaryScreen()->geometry().height() / 3;
    TNErrorDlg dlg;
    dlg.Init(std::string(), "Сбой записи", "Подробности", false, false);
    Show(dlg);
    const int collapsed = dlg.height();
    dlg.btnDetailsClick();
    EXPECT_EQ(dlg.height(), third);
    dlg.resize(dlg.width(), third + 57);
    dlg.btnDetailsClick();
    EXPECT_EQ(dlg.height(), collapsed);
    dlg.btnDetailsClick();
    EXPECT_EQ(dlg.height(), third + 57);
}

TEST_F(ErrorDlgFormTest, TreeHeightFitsAShortList) {
    TNErrorDlg dlg;
    dlg.Init(std::string(), "Документ заблокирован", "", false, false);
    // Taken after Init but before the window is shown, because the shrinking to fit the rows
    // happens on showing. The minimum height still limits it.
    const int before = dlg.height();
    Show(dlg);
    EXPECT_LT(dlg.height(), before);
    EXPECT_GE(dlg.height(), dlg.minimumHeight());
}

TEST_F(ErrorDlgFormTest, RendersToPng) {
    DeveloperMode mode(true);
    const std::string answer =
        "<RESULT><ERROR-LIST>"
        "<ERROR flags=\"1\"><MESSAGE><![CDATA[Остаток товара «Бумага офисная А4» на складе "
        "«Центральный» станет отрицательным: -12 пачек.]]></MESSAGE></ERROR>"
        "<ERROR flags=\"1\"><MESSAGE><![CDATA[Дата документа 31.12.2025 лежит вне открытого "
        "периода учёта.\nДокумент будет проведён задним числом.]]></MESSAGE></ERROR>"
        "</ERROR-LIST></RESULT>";
    TNErrorDlg dlg;
    // The message may stay empty because the answer brings its own two rows. The developer switch
    // is on so that the expanded picture includes the server answer tab.
    dlg.Init(answer, "",
             "Документ: Расходная накладная № 1543 от 31.12.2025\nПользователь: ivanova", true,
             true);
    Show(dlg);
    EXPECT_TRUE(test::SaveScreen(&dlg, "error_dialog_collapsed"));
    dlg.btnDetailsClick();
    QApplication::processEvents();
    EXPECT_TRUE(test::SaveScreen(&dlg, "error_dialog_expanded"));
}

} // namespace
} // namespace cu::qt
