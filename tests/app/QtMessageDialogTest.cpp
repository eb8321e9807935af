/*
 * Checks the message dialog's text clean-up, buttons, results, layout and size, partly on dialogs
 * built directly and partly through the blocking ShowDlg. A directly built TMsgDlg needs Init
 * before its widgets are read, and Show as well where focus or the size of a visible window
 * matters. There are two layouts: a row of buttons made from the requested set, and an information
 * layout with a fixed OK and a details toggle. The message type and the button set choose between
 * them.
 */
#include "app/qt/QtMessageDialog.h"
#include "app/qt/QtClipboard.h"

#include "app/QtTestApp.h"

#include <QAction>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace cu::qt {
namespace {

// Folds the kinds into a bit mask. The order of the list is lost and a repeated kind counts once,
// so the order on screen is decided by the dialog and not by the caller.
TMsgDlgButtons Set(std::initializer_list<TMsgDlgBtn> kinds) {
    TMsgDlgButtons set = 0;
    for (TMsgDlgBtn kind : kinds)
        set |= Btn(kind);
    return set;
}

constexpr auto kYes = mbYes, kNo = mbNo, kOK = mbOK, kCancel = mbCancel, kAbort = mbAbort;
using enum TMsgDlgType;

class MsgDlgFormTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureQtApp(); }

    // Shows the dialog modelessly and lets its after-show step run.
    static void Show(TMsgDlg& dlg) {
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QApplication::processEvents();
    }

    // Runs ShowDlg and, while it is modal, `act` on the dialog.
    static int ShowAnd(TMsgDlgType type, const char* msg, const char* info, uint32_t buttons,
                       std::function<void(TMsgDlg&)> act) {
        return test::WhileModal(
            [act] {
                auto* dlg = qobject_cast<TMsgDlg*>(QApplication::activeModalWidget());
                // Leaves this callable only, so that act is not run on a null dialog.
                ASSERT_NE(dlg, nullptr);
                act(*dlg);
            },
            [&] {
                return TMsgDlg::ShowDlg(type, QString::fromUtf8(msg), QString::fromUtf8(info),
                                        buttons);
            });
    }
};

// White space is trimmed at both ends, and a full stop is added unless the text already ends with
// a full stop, exclamation mark or question mark. Готово! therefore keeps its mark, while Файл не
// найден gains a stop. If nothing is left after trimming, an error shows Ошибка. but a warning
// stays empty. DlgMessage must return the cleaned text, not the one passed in.
TEST_F(MsgDlgFormTest, MessageEmptyAndPunctuationRules) {
    struct Case {
        TMsgDlgType type;
        const char* msg;
        const char* shown;
    };
    const Case cases[] = {
        {mtWarning, "", ""},
        {mtError, "", "Ошибка."},
        {mtError, " \r\n\t", "Ошибка."},
        {mtInformation, "Файл не найден", "Файл не найден."},
        {mtInformation, "  Готово!\r\n", "Готово!"},
        {mtConfirmation, "Продолжить?", "Продолжить?"},
        {mtWarning, "Сеанс закрыт.", "Сеанс закрыт."},
    };
    for (const Case& c : cases) {
        TMsgDlg dlg(c.type, QString::fromUtf8(c.msg), {}, Set({kOK}));
        ASSERT_TRUE(dlg.Init());
        EXPECT_EQ(dlg.memMsg->toPlainText(), QString::fromUtf8(c.shown)) << c.msg;
        EXPECT_EQ(dlg.DlgMessage(), QString::fromUtf8(c.shown)) << c.msg;
    }
}

TEST_F(MsgDlgFormTest, EmptyWarningKeepsDesignWidthAndButtons) {
    TMsgDlg dlg(mtWarning, {}, {}, Set({kYes, kNo}));
    dlg.Init();
    // With no text to fit, the width stays as designed. A single short word, by contrast, makes
    // the window narrower than this.
    EXPECT_EQ(dlg.width(), 429);
    EXPECT_FALSE(dlg.pnlButtons->isHidden());
    EXPECT_EQ(dlg.Buttons.size(), 2u);
}

// No and Cancel share both caption and result, so a caller that offers both cannot tell which was
// pressed. No answers 2 and not the 7 of IDNO, which matters to code that compares against the
// Windows constants.
TEST_F(MsgDlgFormTest, ButtonTableCaptionsAndResults) {
    struct Case {
        TMsgDlgBtn kind;
        const char* caption;
        int result;
    };
    const Case cases[] = {
        {mbYes, "Да", 6},
        {mbNo, "Нет", 2},
        {mbOK, "\xD0\x9EK", 1}, // Cyrillic О, Latin K
        {mbCancel, "Нет", 2},
        {mbAbort, "Отмена", 3},
        {mbRetry, "Повторить", 4},
        {mbIgnore, "Игнорировать", 5},
        {mbAll, "Все", 12},
        {mbNoToAll, "Нет для всех", 13},
        {mbYesToAll, "Да для всех", 14},
        {mbHelp, "", 0},
        {mbClose, "Закрыть", 8},
    };
    for (const Case& c : cases) {
        QString caption;
        const int result = ShowAnd(mtWarning, "Внимание", "", Set({c.kind}), [&](TMsgDlg& d) {
            ASSERT_EQ(d.Buttons.size(), 1u);
            // Copied out while the dialog is open, because its buttons cannot be reached once
            // ShowDlg has returned.
            caption = d.Buttons[0]->text();
            d.Buttons[0]->click();
        });
        EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.kind;
        EXPECT_EQ(result, c.result) << c.kind;
    }
}

TEST_F(MsgDlgFormTest, YesNoCancelGivesDaNetNet) {
    const int expected[] = {6, 2, 2};
    // A click ends the dialog, so each position needs a fresh one. The second and third buttons
    // look the same and both answer 2.
    for (int i = 0; i < 3; ++i) {
        QStringList captions;
        const int result = ShowAnd(mtConfirmation, "Сохранить изменения", "",
                                   Set({kYes, kNo, kCancel}), [&](TMsgDlg& d) {
                                       for (QPushButton* b : d.Buttons)
                                           captions << b->text();
                                       d.Buttons[i]->click();
                                   });
        EXPECT_EQ(captions, (QStringList{"Да", "Нет", "Нет"}));
        EXPECT_EQ(result, expected[i]) << i;
    }
}

// Esc answers 2 even if the set has no cancel button, but with Abort in the set it presses that
// button and answers 3. In the information layout Esc gives 2 and OK gives 1, so the two stay
// distinct.
TEST_F(MsgDlgFormTest, EscAnswersCancelOrPressesOtmena) {
    const auto esc = [](TMsgDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    EXPECT_EQ(ShowAnd(mtConfirmation, "Вопрос", "", Set({kYes, kNo}), esc), 2);
    EXPECT_EQ(ShowAnd(mtConfirmation, "Вопрос", "", Set({kYes, kAbort}), esc), 3);
    EXPECT_EQ(ShowAnd(mtError, "Сбой", "", 0, esc), 2);
    EXPECT_EQ(ShowAnd(mtError, "Сбой", "", 0, [](TMsgDlg& d) { d.btnOk->click(); }), 1);
}

// An error ignores the requested set: Yes and No are asked for, yet no button is created for them
// and the panel with OK and the details toggle is shown instead.
TEST_F(MsgDlgFormTest, ErrorUsesInformationLayoutWhateverTheButtons) {
    TMsgDlg dlg(mtError, QStringLiteral("Нет связи"), {}, Set({kYes, kNo}));
    dlg.Init();
    EXPECT_TRUE(dlg.InformationLayout());
    EXPECT_FALSE(dlg.pnlInfoBtns->isHidden());
    EXPECT_TRUE(dlg.pnlButtons->isHidden());
    EXPECT_TRUE(dlg.Buttons.empty());
    EXPECT_EQ(dlg.btnOk->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dlg.btnOk->isDefault());
    EXPECT_EQ(dlg.btnInfo->text(), QStringLiteral(">>"));
    EXPECT_FALSE(dlg.btnInfo->isEnabled()) << "no details to show";
}

TEST_F(MsgDlgFormTest, DetailsToggleAndResizeLimit) {
    TMsgDlg dlg(mtInformation, QStringLiteral("Обновление завершено"),
                QStringLiteral("Скопировано файлов: 12\nУдалено файлов: 1"), 0);
    dlg.Init();
    Show(dlg);
    EXPECT_TRUE(dlg.InformationLayout());
    ASSERT_TRUE(dlg.btnInfo->isEnabled());
    const int collapsed = dlg.height();
    // Equal limits keep the user from dragging the height while there are no details to make room
    // for.
    EXPECT_EQ(dlg.minimumHeight(), dlg.maximumHeight()) << "collapsed: height fixed";

    dlg.btnInfo->click();
    EXPECT_FALSE(dlg.pnlInfo->isHidden());
    EXPECT_EQ(dlg.btnInfo->text(), QStringLiteral("<<"));
    EXPECT_GT(dlg.height(), collapsed);
    // Expanding lifts the upper limit to Qt's own maximum. The lower limit then lies between the
    // top panel's height and the present one, so the window can be made smaller without cutting
    // into the message. The width can only grow.
    EXPECT_EQ(dlg.maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_GT(dlg.minimumHeight(), dlg.pnlTop->height());
    EXPECT_LT(dlg.minimumHeight(), dlg.height());
    EXPECT_EQ(dlg.minimumWidth(), dlg.width());

    dlg.btnInfo->click();
    EXPECT_TRUE(dlg.pnlInfo->isHidden());
    EXPECT_EQ(dlg.btnInfo->text(), QStringLiteral(">>"));
    // Collapsing must return to the exact first height, or repeated toggling would make the window
    // creep.
    EXPECT_EQ(dlg.height(), collapsed);
}

// The key is sent once to the dialog and once to the focused details memo, whose own copy would
// take only its selection. Both must give the cleaned message with its added stop, a CR LF, and
// the details without their trailing line break.
TEST_F(MsgDlgFormTest, CtrlCCopiesMessageAndDetails) {
    for (bool fromMemo : {false, true}) {
        TNClipboard::SetText({});
        TMsgDlg dlg(mtWarning, QStringLiteral("Файл занят"),
                    QStringLiteral("Путь: /opt/client\r\n"), Set({kOK}));
        dlg.Init();
        Show(dlg);
        QWidget* target = fromMemo ? static_cast<QWidget*>(dlg.memInfo) : &dlg;
        if (fromMemo)
            dlg.memInfo->setFocus();
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(TNClipboard::Text(), QStringLiteral("Файл занят.\r\nПуть: /opt/client"))
            << fromMemo;
    }
}

TEST_F(MsgDlgFormTest, ShortMessageIsNarrowAndCentred) {
    TMsgDlg dlg(mtInformation, QStringLiteral("Готово"), {}, Set({kOK}));
    dlg.Init();
    EXPECT_LT(dlg.width(), 429);
    // The alignment is a set of flags, so the horizontal bit is tested by itself.
    EXPECT_TRUE(dlg.memMsg->document()->defaultTextOption().alignment() & Qt::AlignHCenter);
    EXPECT_EQ(dlg.memMsg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(MsgDlgFormTest, LongMessageWrapsAtHalfScreenAndScrollsBeyondAThird) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QString paragraph =
        QStringLiteral("Не удалось скопировать файл в папку программы, потому что он "
                       "занят другим процессом. ");
    // Just long enough to wrap to more lines than the design height holds.
    const QFontMetrics fm(QApplication::font("QMessageBox"));
    QString medium = paragraph;
    // Each pass adds a paragraph until the wrapped text is at least 80 pixels high. On a screen
    // 1920 wide the column measured is 820, narrower than half the screen.
    while (fm.boundingRect(QRect(0, 0, screen.width() / 2 - 140, 10000), Qt::TextWordWrap, medium)
               .height() < 80)
        medium += paragraph;
    TMsgDlg wrapped(mtWarning, medium, {}, Set({kOK}));
    wrapped.Init();
    // Wrapped lines fill nearly half the screen and never more.
    EXPECT_GT(wrapped.width(), screen.width() / 2 - 60);
    // On a screen 1920 wide the two bounds ask for more than 900 and at most 970 pixels, so the
    // check leaves ten pixels above the exact half.
    EXPECT_LE(wrapped.width(), screen.width() / 2 + 10);
    EXPECT_GT(wrapped.pnlTop->height(), 60);
    EXPECT_EQ(wrapped.memMsg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Forty paragraphs go past the height limit, so the text has to scroll instead of stretching
    // the window. With 1040 pixels available the whole dialog may be 406 high: a third, which is
    // 346, plus 60.
    TMsgDlg tall(mtWarning, paragraph.repeated(40), {}, Set({kOK}));
    tall.Init();
    EXPECT_EQ(tall.memMsg->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_LE(tall.height(),
              QGuiApplication::primaryScreen()->availableGeometry().height() / 3 + 60);
}

TEST_F(MsgDlgFormTest, RendersToPng) {
    TMsgDlg shortDlg(mtConfirmation, QStringLiteral("Сохранить изменения параметров"), {},
                     Set({kYes, kNo, kCancel}));
    shortDlg.Init();
    Show(shortDlg);
    EXPECT_TRUE(test::SaveScreen(&shortDlg, "message_short"));

    // The message ends without a mark, so the picture also shows the added full stop. As an error
    // it gets the information layout, whose toggle is needed for the third picture.
    TMsgDlg longDlg(
        mtError,
        QStringLiteral("Ошибка в процессе обновления. \r\nТекст ошибки: не удалось заменить файл "
                       "MAINCONTROLLER.EXE в папке программы, потому что он занят другим "
                       "процессом. Закройте клиентское приложение на этой рабочей станции и "
                       "повторите обновление; если ошибка повторяется, обратитесь к "
                       "администратору сервера приложения"),
        QStringLiteral("ENError: код -1\r\nФайл: /opt/client/MAINCONTROLLER.EXE\r\n"
                       "Источник: \\\\update-host\\ClientUpdater"),
        0);
    longDlg.Init();
    Show(longDlg);
    EXPECT_TRUE(test::SaveScreen(&longDlg, "message_long"));
    longDlg.btnInfo->click();
    QApplication::processEvents();
    EXPECT_TRUE(test::SaveScreen(&longDlg, "message_long_details"));
}

} // namespace
} // namespace cu::qt
