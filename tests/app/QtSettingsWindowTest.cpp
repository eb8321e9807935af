/*
 * Exercises the Qt settings form from loading to closing, without a user and without a real update
 * source. Each test first sets UpdaterParams and, where an update runs, replaces entries of
 * UpdaterHooks(), then builds the form and works it through its widgets. The parameters have to be
 * set before the form is built, because the form takes its initial state from them. Outcomes are
 * read in three places: the widgets, the recorded Messages, and Stored(), which loads the registry
 * again.
 */
#include "app/qt/QtSettingsWindow.h"

#include "app/QtTestApp.h"
#include "app/SettingsFixture.h"

#include "lib/ProductVars.h"
#include "nserver/ServerException.h"
#include "nserver/Session.h"
#include "uiseam/AppMessageBox.h"
#include "uiseam/UiSlot.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace cu::qt {
namespace {

using test::kOnlyUpdaterRequired;
using test::TestEngine;
// Hooks, message box slot, registry root and parameters are process-wide; the inherited TearDown
// puts them back, so a test may change them freely.
class MainFormTest : public test::SettingsFixture {
protected:
    // Qt needs a QApplication before the first widget is constructed. Later tests get the same
    // instance back, so it is not rebuilt for each one.
    void SetUp() override {
        test::EnsureQtApp();
        SettingsFixture::SetUp();
    }
};

TEST_F(MainFormTest, LoadsKindPathsAndComponents) {
    // Kind 4 belongs to the path list. The other tests show the rest of the mapping: clicking
    // cmbShare stores 1 and clicking cmbCORBA stores 2.
    UpdaterParams->Set_UpdateKind(4);
    UpdaterParams->SetPath("/srv/share");
    UpdaterParams->SetExPathes("/mnt/a;/mnt/b");
    TMainForm form;
    EXPECT_TRUE(form.cmbExPathes->isChecked());
    EXPECT_EQ(form.edtPath->text(), QStringLiteral("/srv/share"));
    EXPECT_EQ(form.edtExPathes->text(), QStringLiteral("/mnt/a;/mnt/b"));
    // An ASSERT, because item(0) and item(1) are dereferenced below and QListWidget returns null
    // for a row that does not exist.
    ASSERT_EQ(form.lstList->count(), 2) << "UPDATER is not shown";
    EXPECT_EQ(form.lstList->item(0)->text(), QStringLiteral("Конфигурация подключения"));
    EXPECT_EQ(form.lstList->item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(form.lstList->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(form.lstList->item(1)->text(), QStringLiteral("Клиентское приложение"));
    EXPECT_EQ(form.lstList->item(1)->checkState(), Qt::Checked);
    // A required component is checked from the start and has its enabled flag cleared, so the user
    // cannot uncheck it. It still counts, which is why CountChecked() is 1 and OK is available
    // without a click.
    EXPECT_FALSE(form.lstList->item(1)->flags() & Qt::ItemIsEnabled) << "required: locked";
    EXPECT_EQ(form.CountChecked(), 1);
    EXPECT_TRUE(form.btnOK->isEnabled());
    EXPECT_EQ(form.btnOK->toolTip(), QStringLiteral("Принять изменения"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Обновление клиентской части"));
}

TEST_F(MainFormTest, DefaultKindChecksNothingAndKeepsOkDisabled) {
    TMainForm form;
    for (QRadioButton* radio : {form.cmbShare, form.cmbCORBA, form.cmbExPathes})
        EXPECT_FALSE(radio->isChecked());
    EXPECT_FALSE(form.btnOK->isEnabled());
    // One click is enough here: the required component is already counted, and this kind needs no
    // path.
    form.cmbCORBA->click();
    EXPECT_TRUE(form.btnOK->isEnabled());
}

TEST_F(MainFormTest, UnreadableDescriptionRaises) {
    // Neither element is closed, so this is not well-formed XML. The form is constructed inside
    // the macro because the constructor itself is what has to throw.
    UpdaterParams->SetResData("<RESOURCELIST><RESOURCE>");
    EXPECT_THROW(TMainForm form, std::exception);
}

TEST_F(MainFormTest, EnablingAndOkAvailability) {
    // The enumerators index the radio array built in the loop, so both must keep the same order;
    // None is 0 and selects the null entry.
    enum Radio { None, Share, Corba, Ex };
    struct Case {
        Radio radio;
        const char* path;
        const char* ex;
        bool checkOptional;
        bool pathEnabled;
        bool exEnabled;
        bool ok;
    };
    // OK needs a kind, the text that kind uses, and at least one checked component. Rows 2 and 3
    // differ only in the check mark, and only row 3 enables OK. Row 6 chooses the list but fills
    // only the single path, so OK stays off, while row 4 needs no text at all.
    const Case cases[] = {
        {None, "/srv/share", "/mnt/a", true, false, false, false},
        {Share, "", "", true, true, false, false},
        {Share, "/srv/share", "", false, true, false, false},
        {Share, "/srv/share", "", true, true, false, true},
        {Corba, "", "", true, false, false, true},
        {Corba, "", "", false, false, false, false},
        {Ex, "/srv/share", "", true, false, true, false},
        {Ex, "", "/mnt/a;/mnt/b", true, false, true, true},
    };
    // Neither shown component is required in this data, so the count starts at 0. DOCS has
    // REQUIRED=" 1" with a leading space and is still treated as optional.
    UpdaterParams->SetResData(kOnlyUpdaterRequired);
    for (const Case& c : cases) {
        TMainForm form;
        EXPECT_EQ(form.CountChecked(), 0);
        EXPECT_EQ(form.lstList->count(), 2);
        QRadioButton* radio[] = {nullptr, form.cmbShare, form.cmbCORBA, form.cmbExPathes};
        if (radio[c.radio])
            radio[c.radio]->click();
        // setText() works on a disabled field too, which lets a row fill the field that its kind
        // does not use.
        form.edtPath->setText(QString::fromUtf8(c.path));
        form.edtExPathes->setText(QString::fromUtf8(c.ex));
        if (c.checkOptional)
            form.lstList->item(1)->setCheckState(Qt::Checked);
        // The reference points into the array, so the pointer difference is the row index; it is
        // printed to identify the failing row.
        const int row = static_cast<int>(&c - cases);
        EXPECT_EQ(form.edtPath->isEnabled(), c.pathEnabled) << row;
        EXPECT_EQ(form.lblPath->isEnabled(), c.pathEnabled) << row;
        EXPECT_EQ(form.edtExPathes->isEnabled(), c.exEnabled) << row;
        EXPECT_EQ(form.lblExPathes->isEnabled(), c.exEnabled) << row;
        EXPECT_EQ(form.btnOK->isEnabled(), c.ok) << row;
    }
}

TEST_F(MainFormTest, CheckingCountsUpAndDown) {
    UpdaterParams->SetResData(kOnlyUpdaterRequired);
    TMainForm form;
    // This kind needs no path, so from here OK depends on the count alone: off at 0, on at 1, off
    // again at 0.
    form.cmbCORBA->click();
    EXPECT_FALSE(form.btnOK->isEnabled());
    form.lstList->item(0)->setCheckState(Qt::Checked);
    form.lstList->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(form.CountChecked(), 2);
    form.lstList->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form.CountChecked(), 1);
    EXPECT_TRUE(form.btnOK->isEnabled());
    form.lstList->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(form.btnOK->isEnabled());
}

TEST_F(MainFormTest, FailedUpdateKeepsStoredSettingsAndTheWindow) {
    // With true, UpdateFiles() records the names first and then throws, so the request can be
    // checked even though the update fails.
    auto engine = std::make_shared<TestEngine>(true);
    std::string usedShare;
    // The lambda refers to locals of this test. That holds because the engine is requested while
    // the button click is handled, and TearDown replaces the hooks afterwards.
    UpdaterHooks().CreateShareEngine = [&](const std::string& share, bool) {
        usedShare = share;
        return engine;
    };
    // These two read UpdaterParams when called, not when installed, so the update sees the values
    // the form has just put there.
    UpdaterHooks().UpdateKind = [] { return UpdaterParams->UpdateKind(); };
    UpdaterHooks().SharePath = [] { return UpdaterParams->Path(); };
    TMainForm form;
    form.show();
    QSignalSpy closed(&form, &TMainForm::Closed);
    form.cmbShare->click();
    form.edtPath->setText(QStringLiteral("/srv/Общая папка"));
    // The list field is disabled for this kind, yet its text is stored along with the rest, as the
    // last check shows.
    form.edtExPathes->setText(QStringLiteral("/mnt/a"));
    form.btnOK->click();

    EXPECT_EQ(usedShare, "/srv/Общая папка");
    // The optional component was left unchecked, so only the required one is passed to the engine.
    EXPECT_EQ(engine->Updated, std::vector<std::string>{"CLIENT"});
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_NE(Messages->Shown[0].first.find("Файл занят другим процессом"), std::string::npos);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(form.btnOK->isEnabled()) << "enabled again for another try";
    EXPECT_FALSE(QApplication::overrideCursor()) << "busy cursor restored";

    // The settings are written before the update runs, and a failed update does not roll them
    // back.
    const auto stored = Stored();
    EXPECT_EQ(stored->_UpdateKind(), 1);
    EXPECT_EQ(stored->Path(), "/srv/Общая папка");
    EXPECT_EQ(stored->ExPathes(), "/mnt/a");
}

TEST_F(MainFormTest, SuccessfulUpdateClosesTheWindow) {
    auto engine = std::make_shared<TestEngine>(false);
    UpdaterHooks().CreateServerEngine = [&] { return engine; };
    // With the server reported active, the form goes straight to the engine; `opened` would reveal
    // an extra OpenServer call.
    UpdaterHooks().ServerActive = [] { return true; };
    int opened = 0;
    UpdaterHooks().OpenServer = [&] { ++opened; };
    TMainForm form;
    form.show();
    // The spy only records signals emitted after it is attached, so it has to exist before the
    // click.
    QSignalSpy closed(&form, &TMainForm::Closed);
    form.cmbCORBA->click();
    form.btnOK->click();
    EXPECT_EQ(opened, 0) << "an open session is not opened again";
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(Messages->Shown.size(), 1u);
    EXPECT_EQ(Messages->Shown[0],
              (std::pair<std::string, int>{"Процесс обновления завершен", MB_ICONINFORMATION}));
    EXPECT_EQ(Stored()->_UpdateKind(), 2);
}

TEST_F(MainFormTest, ConnectionFailureTexts) {
    struct Case {
        const char* connectionIni;
        const char* text;
    };
    // The connection settings choose the wording: with a URL under [HTTP] the message speaks of
    // the update server, without one of the application server. The exception's own text follows
    // in both.
    const Case cases[] = {
        {"", "Не удалось подключиться к серверу приложения. \r\rСервер не отвечает"},
        {"[HTTP]\nURL=http://update-host/", "Не удалось подключиться к серверу обновлений.\r\r"
                                            "Сервер не отвечает"},
    };
    for (const Case& c : cases) {
        // Each pass expects exactly one box, so those of the previous pass have to go.
        Messages->Shown.clear();
        UpdaterParams->SetConnectionIni(c.connectionIni);
        bool updated = false;
        // Opening throws before an engine is requested, so `updated` must stay false.
        UpdaterHooks().OpenServer = [] { throw ENError("Сервер не отвечает", ""); };
        UpdaterHooks().CreateServerEngine = [&] {
            updated = true;
            return std::make_shared<TestEngine>(false);
        };
        TMainForm form;
        form.show();
        form.cmbCORBA->click();
        form.btnOK->click();
        ASSERT_EQ(Messages->Shown.size(), 1u);
        EXPECT_EQ(Messages->Shown[0].first, c.text);
        EXPECT_EQ(Messages->Shown[0].second, MB_ICONERROR);
        EXPECT_FALSE(updated);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.btnOK->isEnabled());
        EXPECT_EQ(Stored()->_UpdateKind(), 2) << "stored before connecting";
    }
}

TEST_F(MainFormTest, CancelClosesTheWindow) {
    TMainForm form;
    form.show();
    QSignalSpy closed(&form, &TMainForm::Closed);
    form.btnCancel->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
}

// A task that finds the session closed ends the program: the reaction
// closes the settings window, which ends its loop, without a message.
TEST_F(MainFormTest, ClosedSessionClosesTheWindowAndEndsTheRun) {
    auto engine = std::make_shared<TestEngine>(false);
    // The engine itself is told to succeed; the run is cut short by this callback, which
    // UpdateFiles() calls after recording the names.
    engine->OnUpdate = test::MeetClosedSession;
    UpdaterHooks().CreateServerEngine = [&] { return engine; };
    UpdaterHooks().ServerActive = [] { return true; };
    // Nobody clicks a radio button in this test, so the kind is preset to have OK available as
    // soon as the window appears.
    UpdaterParams->Set_UpdateKind(2);
    // Run() creates the form itself and blocks, so the click is queued beforehand and fires once
    // the event loop turns. The form is then looked up among the visible top-level widgets.
    QTimer::singleShot(0, qApp, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TMainForm*>(w); form && form->isVisible())
                form->btnOK->click();
    });
    TMainForm::Run(); // returns once the window is closed
    EXPECT_EQ(engine->Updated, std::vector<std::string>{"CLIENT"});
    // The streamed part is evaluated only when the expectation fails, so Shown[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(Messages->Shown.empty()) << Messages->Shown[0].first;
    EXPECT_FALSE(GetCloseMainWindowHook()) << "no window left to close";
}

TEST_F(MainFormTest, RendersToPng) {
    UpdaterParams->Set_UpdateKind(1);
    UpdaterParams->SetPath("\\\\update-host\\ClientUpdater");
    UpdaterParams->SetExPathes("\\\\filesrv1\\ClientUpdater;\\\\filesrv2\\ClientUpdater");
    TMainForm form;
    form.show();
    // The picture is taken only after the window system has exposed the window; otherwise the test
    // stops here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(test::SaveScreen(&form, "settings_window"));
}

} // namespace
} // namespace cu::qt
