/*
 * Checks the job status window through its adapter: which buttons the flags bring, what result
 * each way out gives and how the window holds back others. ShowForm returns at once, ShowFormModal
 * keeps the caller until there is a result, and setModal shows the window while the other visible
 * windows are diverted but stay enabled, until unsetModal ends it. Diverted windows carry their
 * state in dynamic properties, which two small helpers read. Nested setModal calls are undone here
 * in reverse order.
 */
#include "app/qt/QtJobStatusWindow.h"
#include "app/qt/QtWindows.h"
#include "app/qt/WrapLabel.h"

#include "app/QtTestApp.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace cu {
namespace {

class StatusFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureQtApp();
        // The hook lives outside the fixture and captures this, so TearDown has to clear it.
        // Otherwise a refused click in a later test would write to a destroyed vector.
        SetAttentionHook([this](QWidget* w) { Attention.push_back(w); });
    }
    void TearDown() override { SetAttentionHook({}); }

    // Windows signalled after a refused click, in order. The entry is the window that blocks, not
    // the one that was clicked.
    std::vector<QWidget*> Attention;
};

// The flags are bits: 1 brings the cancel button, 2 the background button, and 3 is both.
TEST_F(StatusFormTest, FlagsChooseTheVisibleButtons) {
    struct Case {
        int flags;
        bool cancel;
        bool background;
    };
    for (const Case c :
         {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
        TStatusFormAdapter status(c.flags);
        EXPECT_EQ(!status.Form()->btnCancel->isHidden(), c.cancel) << c.flags;
        EXPECT_EQ(!status.Form()->btnBackground->isHidden(), c.background) << c.flags;
        EXPECT_FALSE(status.Form()->isVisible()) << "created hidden";
    }
}

TEST_F(StatusFormTest, ButtonsStayAtTheirPlacesWhenOneIsHidden) {
    TStatusFormAdapter status(2);
    status.ShowForm();
    QApplication::processEvents();
    // The background button keeps 95 pixels free on its right although the cancel button is
    // hidden. The extra 1 is needed because QRect::right is left plus width minus 1: in a panel
    // 400 wide the last column of the button is 304.
    EXPECT_EQ(status.Form()->btnBackground->geometry().right(),
              status.Form()->panButtons->width() - 95 - 1);
}

// Background answers 1; the cancel button, Esc and the close box answer 2; CloseForm from code
// answers 8. A caller can thus tell the user's choice from an end made by the program.
TEST_F(StatusFormTest, ModalResultsForEveryWayOut) {
    struct Case {
        const char* name;
        std::function<void(TStatusFormAdapter&)> act;
        int expected;
    };
    const std::vector<Case> cases = {
        {"Скрыть", [](TStatusFormAdapter& s) { s.Form()->btnBackground->click(); }, 1},
        {"Отмена", [](TStatusFormAdapter& s) { s.Form()->btnCancel->click(); }, 2},
        {"Esc", [](TStatusFormAdapter& s) { QTest::keyClick(s.Form(), Qt::Key_Escape); }, 2},
        {"close box", [](TStatusFormAdapter& s) { s.Form()->close(); }, 2},
        {"CloseForm", [](TStatusFormAdapter& s) { s.CloseForm(); }, 8},
        {"HideForm then CloseForm",
         [](TStatusFormAdapter& s) {
             // Hiding alone must not settle the result: CloseForm still decides it afterwards,
             // with 8.
             s.HideForm();
             s.CloseForm();
         },
         8},
    };
    for (const Case& c : cases) {
        TStatusFormAdapter status(3);
        const int result =
            test::WhileModal([&] { c.act(status); }, [&] { return status.ShowFormModal(); });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_FALSE(status.Form()->isVisible()) << c.name;
    }
}

// Esc stands for the cancel button, so with flags 2 it has nothing to press and the modal loop
// goes on. CloseForm must follow, or ShowFormModal would not return.
TEST_F(StatusFormTest, EscDoesNothingWithoutCancelButton) {
    TStatusFormAdapter status(2);
    const int result = test::WhileModal(
        [&] {
            QTest::keyClick(status.Form(), Qt::Key_Escape);
            EXPECT_TRUE(status.Form()->isVisible());
            status.CloseForm();
        },
        [&] { return status.ShowFormModal(); });
    EXPECT_EQ(result, 8);
}

TEST_F(StatusFormTest, ModelessCloseFormHidesAndButtonsOnlyRecord) {
    TStatusFormAdapter status(3);
    status.ShowForm();
    // With no modal loop to end, the click only stores its result for the owner to read; the
    // window stays until CloseForm.
    status.Form()->btnBackground->click();
    EXPECT_TRUE(status.Form()->isVisible());
    EXPECT_EQ(status.Form()->ModalResult(), 1);
    status.CloseForm();
    EXPECT_FALSE(status.Form()->isVisible());
}

TEST_F(StatusFormTest, MarqueeKeepsMaxAndPosition) {
    TStatusFormAdapter status(0);
    EXPECT_TRUE(status.GetProgressMode());
    status.SetProgressMode(false);
    status.SetMax(50);
    status.SetPosition(7);
    EXPECT_FALSE(status.GetProgressMode());
    // A QProgressBar whose minimum and maximum are both 0 draws a marquee, so in this mode the bar
    // cannot hold the real numbers. The 50 and 7 set meanwhile have to be kept elsewhere and put
    // back when progress mode returns.
    EXPECT_EQ(status.Form()->ProgressBar->maximum(), 0) << "a marquee";
    EXPECT_EQ(status.GetMax(), 50);
    EXPECT_EQ(status.GetPosition(), 7);
    status.SetProgressMode(true);
    EXPECT_EQ(status.Form()->ProgressBar->maximum(), 50);
    EXPECT_EQ(status.Form()->ProgressBar->value(), 7);
}

TEST_F(StatusFormTest, TextsStartAsDesignedAndRoundTrip) {
    TStatusFormAdapter status(3);
    EXPECT_EQ(status.GetCaption(), "Выполнение...");
    EXPECT_EQ(status.GetInfo(), "");
    // The window title is separate from the caption, which is a text of its own and starts out
    // different.
    EXPECT_EQ(status.Form()->windowTitle(), QStringLiteral("Статус"));
    status.SetCaption("Загрузка файлов");
    status.SetInfo("Файл 3 из 10");
    EXPECT_EQ(status.GetCaption(), "Загрузка файлов");
    EXPECT_EQ(status.GetInfo(), "Файл 3 из 10");
}

// A missing property also reads as 0, so use Diverted to learn whether a window is held at all.
int UpdateCount(QWidget* w) {
    return w->property("UpdateCount").toInt();
}

// Tests presence and not value, so the property has to be removed, not just emptied, when a window
// is released.
bool Diverted(QWidget* w) {
    return w->property("WndProc").isValid();
}

// Each window counts the pseudo-modal windows that hold it. The main window goes 1, 2, 1 and then
// loses its properties. The outer form reaches only 1, because it was still hidden at its own
// setModal and is held by the inner one alone.
TEST_F(StatusFormTest, NestedPseudoModalCountsPerWindow) {
    QWidget main;
    main.show();
    auto gone = std::make_unique<QWidget>();
    gone->show();
    TStatusFormAdapter outer(3);
    TStatusFormAdapter inner(3);

    outer.setModal();
    EXPECT_TRUE(outer.Form()->isVisible());
    EXPECT_EQ(UpdateCount(&main), 1);
    EXPECT_FALSE(Diverted(outer.Form())) << "hidden before the call, so not diverted";

    inner.setModal();
    EXPECT_EQ(UpdateCount(&main), 2);
    EXPECT_EQ(UpdateCount(gone.get()), 2);
    EXPECT_EQ(UpdateCount(outer.Form()), 1);
    EXPECT_FALSE(Diverted(inner.Form()));

    gone.reset(); // destroyed while diverted: skipped on the way back

    inner.unsetModal();
    EXPECT_FALSE(inner.Form()->isVisible()) << "unsetModal closes the window";
    EXPECT_EQ(UpdateCount(&main), 1);
    EXPECT_TRUE(Diverted(&main));
    EXPECT_FALSE(Diverted(outer.Form()));

    outer.unsetModal();
    EXPECT_FALSE(Diverted(&main));
    EXPECT_FALSE(main.property("UpdateCount").isValid());
    EXPECT_FALSE(outer.Form()->isVisible());

    outer.unsetModal(); // a second one without setModal does nothing
    EXPECT_FALSE(Diverted(&main));
}

TEST_F(StatusFormTest, PseudoModalRefusesClicksOnOtherWindows) {
    QWidget main;
    main.resize(200, 100);
    auto* button = new QPushButton(QStringLiteral("Кнопка"), &main);
    button->setGeometry(10, 10, 120, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    TStatusFormAdapter status(3);
    status.setModal();
    EXPECT_TRUE(main.isEnabled()) << "diverted windows stay enabled";
    // The click goes to the QWindow, as one from the platform would, and Qt looks for the child
    // under it. The point lies inside the button, which spans x 10 to 129 and y 10 to 39.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, QPoint(50, 25));
    EXPECT_EQ(clicks, 0);
    ASSERT_EQ(Attention.size(), 1u);
    EXPECT_EQ(Attention[0], status.Form());

    // The pseudo-modal window itself still takes clicks; its buttons only record.
    status.Form()->btnBackground->click();
    EXPECT_TRUE(status.Form()->isVisible());
    EXPECT_EQ(status.Form()->ModalResult(), 1);
    status.Form()->close();
    EXPECT_TRUE(status.Form()->isVisible()) << "the close box only records a result";
    // In this state CloseForm replaces the recorded result with 8 but leaves the window up;
    // unsetModal is what takes it down.
    status.CloseForm();
    EXPECT_EQ(status.Form()->ModalResult(), 8);
    EXPECT_TRUE(status.Form()->isVisible());

    status.unsetModal();
    // The same click now counts, which proves that the first one was refused and did not simply
    // miss the button.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, QPoint(50, 25));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Attention.size(), 1u);
}

// With nothing to divert, the pair must still show and close the window.
TEST_F(StatusFormTest, PseudoModalWithNoOtherWindowStillEnds) {
    TStatusFormAdapter status(1);
    status.setModal();
    EXPECT_TRUE(status.Form()->isVisible());
    status.unsetModal();
    EXPECT_FALSE(status.Form()->isVisible());
}

TEST_F(StatusFormTest, LastReferenceClosesAndFreesTheWindow) {
    auto status = std::make_shared<TStatusFormAdapter>(3);
    status->ShowForm();
    // A QPointer becomes null when its object is destroyed. It is checked with no event loop run
    // in between, so a deletion put off until later would fail here.
    QPointer<TStatusForm> form = status->Form();
    status.reset();
    EXPECT_TRUE(form.isNull());
}

TEST_F(StatusFormTest, RendersToPng) {
    TStatusFormAdapter status(3);
    status.SetCaption("Обновление клиентской части");
    status.SetInfo("Получение файла MAINCONTROLLER.EXE с сервера приложения (часть 3 из 12). "
                   "Дождитесь окончания загрузки или нажмите «Скрыть», чтобы продолжить работу.");
    status.SetMax(12);
    status.SetPosition(3);
    status.ShowForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(status.Form()));
    EXPECT_TRUE(test::SaveScreen(status.Form(), "status_window"));
}

} // namespace
} // namespace cu
