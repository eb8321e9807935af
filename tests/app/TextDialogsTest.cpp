/*
 * Checks the console versions of the question, error and status dialogs by the code they return
 * and the text they write. Most tests hand a dialog a ScriptedConsole, whose files stand for
 * keyboard and screen; the key test uses a pseudo-terminal, because terminal modes do not exist on
 * a file. Status windows are served by the main loop, so SetMainLoop() comes before they are
 * shown. The dialog slots and the session-ending mark are process-wide, and the test that sets
 * them also clears them.
 */
#include "app/text/TextDialogs.h"
#include "lib/Log.h"
#include "platform/MainLoop.h"
#include "platform/SessionEnd.h"
#include "support/Pty.h"
#include "uiseam/UiSlot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace cu {
namespace {

// A console over temporary files: `input` is what the user types.
struct ScriptedConsole {
    std::FILE* In = std::tmpfile();
    std::FILE* Out = std::tmpfile();
    // Whether this counts as a terminal is stated, not detected, so a plain file can play an
    // interactive user.
    ScriptedConsole(const std::string& input, bool interactive) : Interactive(interactive) {
        std::fputs(input.c_str(), In);
        // Moves back to the start for the reader; C also requires a reposition between writing and
        // reading the same stream.
        std::rewind(In);
    }
    // The streams belong to this object, while Console() hands out bare pointers, so a view must
    // not be used after its ScriptedConsole is gone.
    ~ScriptedConsole() {
        std::fclose(In);
        std::fclose(Out);
    }
    TTextConsole Console() const { return {In, Out, Interactive}; }
    // Reading to the end leaves the position there, so later output is appended and another call
    // returns everything written so far.
    std::string Written() const {
        std::rewind(Out);
        std::string s;
        // The character is kept as int so that a 0xFF byte is not mistaken for EOF.
        for (int c; (c = std::fgetc(Out)) != EOF;)
            s.push_back(static_cast<char>(c));
        return s;
    }
    bool Interactive;
};

// The answers taken without a terminal are logged: into a temporary home.
class TempLog : public ::testing::Environment {
public:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        FDir = std::filesystem::temp_directory_path() / ("cu-textdlg-" + std::to_string(getpid()));
        std::filesystem::create_directories(FDir);
        setenv("HOME", FDir.c_str(), 1);
        setenv("XDG_DATA_HOME", (FDir / "data").c_str(), 1);
        InitLogDir();
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

private:
    std::filesystem::path FDir;
};
// Registered during static initialization, before the tests start. GoogleTest takes ownership of
// the object and deletes it, so nothing here may.
const auto* const kTempLog = ::testing::AddGlobalTestEnvironment(new TempLog);

// OwnDialog selects the entry point: ShowMsgDlg() when true, MessageDlg() when false.
struct AskCase {
    std::string Input;
    bool Interactive;
    TMsgDlgButtons Buttons;
    bool OwnDialog;
    int32_t Result;
};

class TextQuestions : public ::testing::TestWithParam<AskCase> {};

TEST_P(TextQuestions, AnswerFromTheTerminalOrTheOneThatChangesNothing) {
    const AskCase& c = GetParam();
    ScriptedConsole sc(c.Input, c.Interactive);
    TTextMsgDlgView view(sc.Console());
    const int32_t r =
        c.OwnDialog ? view.ShowMsgDlg(TMsgDlgType::mtConfirmation, "Продолжить?", "", c.Buttons)
                    : view.MessageDlg("Продолжить?", TMsgDlgType::mtConfirmation, c.Buttons);
    EXPECT_EQ(r, c.Result);
    // The question is written even when nobody can answer it.
    EXPECT_NE(sc.Written().find("Продолжить?"), std::string::npos);
}

// Digits pick a button by its position: "3" takes the third one offered. In "x\n2\n" the first
// line matches nothing, so the next is read and gives No. Without a terminal, or once input ends,
// the answer is No or Cancel, and OK where it is the only button.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextQuestions,
    ::testing::Values(AskCase{"", false, mbYesNo, false, mrNo},
                      AskCase{"", false, mbYesNoCancel, true, 2},
                      AskCase{"1\n", true, mbYesNo, false, mrYes},
                      AskCase{"да\n", true, mbYesNo, false, mrYes},
                      AskCase{"x\n2\n", true, mbYesNo, false, mrNo},
                      AskCase{"", true, mbYesNo, false, mrNo}, // input ended
                      AskCase{"", false, mbOKOnly, false, mrOk},
                      AskCase{"3\n", true, Btn(mbYes) | Btn(mbAbort) | Btn(mbYesToAll), true, 14}));

TEST(TextErrorDlg, OffersIgnoreOnlyWhenEveryErrorAllowsIt) {
    ScriptedConsole yesAll("2\n", true);
    TTextErrorDlgView view(yesAll.Console());
    // The fourth field is true in both entries, so ignoring is offered and "2" means yes to all.
    EXPECT_EQ(view.ShowList({{"", "A", "", true, false}, {"", "B", "x", true, true}}),
              ErrorDlgYesToAll);
    EXPECT_NE(yesAll.Written().find("Игнорировать?"), std::string::npos);

    ScriptedConsole none("", false);
    TTextErrorDlgView quiet(none.Console());
    // Here the second entry does not allow ignoring, and there is no terminal either.
    EXPECT_EQ(quiet.ShowList({{"", "A", "", true, false}, {"", "B", "", false, false}}),
              ErrorDlgNo);
    // This error may be ignored, but without a terminal the answer is still No.
    EXPECT_EQ(quiet.ShowOne({"", "A", "", true, true}), ErrorDlgNo);
    EXPECT_EQ(TNErrorDlg::Title(false), "Ошибки при выполнении операции.");
}

TEST(TextStatusForm, ModalWindowServesTheLoopUntilClosed) {
    SetMainLoop(CreateQueueMainLoop());
    ScriptedConsole sc("", false);
    TTextStatusFormFactory factory(sc.Console());
    auto form = factory.CreateStatusForm(3);
    // Queued before the window is shown, so it can run only while ShowFormModal() serves the loop.
    // If the modal call did not do that, it would never return.
    MainLoop().post([form] {
        form->SetInfo("Шаг 1");
        form->CloseForm();
    });
    EXPECT_EQ(form->ShowFormModal(), StatusResultClosed);
    EXPECT_NE(sc.Written().find("Шаг 1"), std::string::npos);
}

// The rows of an answer's "ERROR-LIST" are what a terminal user reads, with
// the ones that may be let pass marked; a question never comes without them.
TEST(TextErrorDlg, ShowsTheRowsOfAnErrorList) {
    // Only flags="1" earns the mark; a missing attribute and "0" both leave the row unmarked.
    const std::string answer = "<ERROR><ERROR-LIST>"
                               "<E flags=\"1\"><MESSAGE><![CDATA[Счёт закрыт]]></MESSAGE></E>"
                               "<E><MESSAGE><![CDATA[Нет прав на запись]]></MESSAGE></E>"
                               "<E flags=\"0\"><MESSAGE><![CDATA[Дата вне периода]]></MESSAGE></E>"
                               "</ERROR-LIST></ERROR>";
    ScriptedConsole sc("", false);
    TTextErrorDlgView view(sc.Console());
    // The rows replace the general message, which does not appear in the output, while the details
    // follow as the last line. The heading asks about ignoring although two rows are unmarked.
    EXPECT_EQ(view.ShowOne({answer, "Общее сообщение", "подробности", true, false}), ErrorDlgNo);
    EXPECT_EQ(sc.Written(), "Ошибки при выполнении операции. Игнорировать?\n"
                            "- Счёт закрыт (можно пропустить)\n"
                            "- Нет прав на запись\n"
                            "- Дата вне периода\n"
                            "подробности\n");
}

// "Скрыть" and "Отмена" of a modal status window are keys; a key for a
// button the window does not have does nothing. The terminal is given back
// as it was.
TEST(TextStatusForm, KeysPressTheWindowsButtons) {
    struct Case {
        int32_t flags;
        const char* keys;
        int32_t result;
    };
    // With both buttons, 1 hides while 2 and Escape cancel. With Cancel alone, "x12" passes over x
    // and 1 and acts on 2. With Hide alone, 2 and Escape are passed over and 1 acts. An octal
    // escape takes at most three digits, so "\0331" is Escape followed by the character 1.
    const Case cases[] = {
        {3, "1", StatusResultHide},
        {3, "2", StatusResultCancel},
        {3, "\033", StatusResultCancel},
        {StatusFlagCancel, "x12", StatusResultCancel},
        {StatusFlagHide, "2\0331", StatusResultHide},
    };
    SetMainLoop(CreateQueueMainLoop());
    for (const Case& c : cases) {
        test::Pty pty;
        ASSERT_FALSE(pty.Slave.empty()) << "no pseudo-terminal";
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(pty.Slave.c_str(), "r"),
                                                           &std::fclose);
        ASSERT_TRUE(in);
        // Taken before the window exists, as the reference for the comparison at the end.
        termios before{};
        ASSERT_EQ(tcgetattr(fileno(in.get()), &before), 0);
        std::FILE* out = std::tmpfile();
        TTextStatusFormFactory factory({in.get(), out, true});
        auto form = factory.CreateStatusForm(c.flags);
        // Typed once the window waits for its keys.
        MainLoop().post([&] { pty.Type(c.keys); });
        EXPECT_EQ(form->ShowFormModal(), c.result) << c.keys;
        termios after{};
        ASSERT_EQ(tcgetattr(fileno(in.get()), &after), 0);
        // c_lflag holds the echo and line-input bits, which reading single keys has to change.
        EXPECT_EQ(after.c_lflag, before.c_lflag) << "terminal given back";
        std::fclose(out);
    }
}

// Once the session ends no dialog waits for an answer: each gives the one
// that changes nothing, and a modal status window cancels its job.
TEST(SessionEnd, DialogsAnswerWithoutAsking) {
    // Each "1" would choose the first button if it were read, so the negative answers below also
    // show that input was left alone.
    ScriptedConsole sc("1\n1\n1\n", true);
    UiSlot<IMsgDlgView>::Install(std::make_shared<TTextMsgDlgView>(sc.Console()));
    UiSlot<INErrorDlgView>::Install(std::make_shared<TTextErrorDlgView>(sc.Console()));
    SetMainLoop(CreateQueueMainLoop());
    MarkSessionEnding();
    EXPECT_EQ(TDlg::MsgBox("Продолжить?", TMsgDlgType::mtConfirmation), mrNo);
    EXPECT_FALSE(TDlg::Confirm("Восстановить?", false));
    EXPECT_EQ(TMsgDlg::ShowConfirmation("Заменить?", mbYesNoCancel), 2);
    EXPECT_EQ(TNErrorDlg::ShowDlg(TNErrorDlgError{"", "A", "", true, true}), ErrorDlgNo);
    EXPECT_EQ(TTextStatusFormFactory(sc.Console()).CreateStatusForm(3)->ShowFormModal(),
              StatusResultCancel);
    // A mark left set would make dialogs in later tests answer by themselves. The slots are
    // emptied because the installed views still point at streams that close with `sc`.
    ClearSessionEnding();
    UiSlot<IMsgDlgView>::Install(nullptr);
    UiSlot<INErrorDlgView>::Install(nullptr);
    EXPECT_EQ(sc.Written(), "") << "nothing was asked";
}

TEST(MsgDlgText, PreparedMessages) {
    // A blank error gets a default text, while an empty warning stays empty. Trailing line breaks
    // are dropped and a full stop is added unless the text already ends in punctuation such as
    // "!": "w\r\n" becomes "w.".
    EXPECT_EQ(TMsgDlg::PrepareMessage(TMsgDlgType::mtError, "  \r\n"), "Ошибка.");
    EXPECT_EQ(TMsgDlg::PrepareMessage(TMsgDlgType::mtWarning, ""), "");
    EXPECT_EQ(TMsgDlg::PrepareMessage(TMsgDlgType::mtWarning, "Готово!"), "Готово!");
    EXPECT_EQ(TMsgDlg::PrepareMessage(TMsgDlgType::mtWarning, "w\r\n"), "w.");
}

} // namespace
} // namespace cu
