/*
 * Checks what follows when the server answers a task with an error: a dialog, a new login, closing
 * the main window, a resend or an exception. The scripted transport supplies the error, the
 * scripted dialogs or hooks supply the user's decision, and the list of sent tasks shows whether
 * the task went out again. EAbort stands for a silent end and ENError for an error the caller has
 * to see. Hooks and the default handler outlive a test, so the tests put them back.
 */
#include "nserver/SessionFixture.h"

#include "nserver/AnswerErrors.h"
#include "nserver/ErrorReactions.h"
#include "nserver/ServerTask.h"

namespace cu::test {
namespace {

struct IgnoreCase {
    int32_t Answer;
    // False means that the user declined and the call ends in EAbort.
    bool Resent;
    std::string Markers; // of the second task
};

class IgnorableError : public SessionFixture, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(IgnorableError, DialogAnswerDecidesMarkersOrSilentAbort) {
    const IgnoreCase& c = GetParam();
    Login();
    // Two answers are queued: the error for the first sending and a result for the second, which
    // is used only if the task is resent.
    Transport->Answer("CLIENTUPDATE/get_file",
                      {{"error:" + ErrorXml(77, "Файл занят", true, {{"F1", "a.dll"}, {"F2", ""}})},
                       {"<R second=\"1\"/>"}});
    Dialogs->ErrorAnswers = {c.Answer};
    auto task = GetNServerTaskIntf(&Server, 1, "CLIENTUPDATE", "get_file");
    if (!c.Resent) {
        EXPECT_THROW(task->ResultText(), EAbort);
    } else {
        EXPECT_EQ(task->ResultText(), "<R second=\"1\"/>");
    }
    EXPECT_EQ(Dialogs->Shown, (std::vector<std::string>{"errordlg:Файл занят"}));
    const auto tasks = Transport->Tasks();
    // The four are check_sessions_count, login, the task and its resend; a refusal leaves out the
    // last.
    ASSERT_EQ(tasks.size(), c.Resent ? 4u : 3u); // after check_sessions_count and login
    if (c.Resent) {
        std::string markers;
        for (const TXMLNode& m : XMLLoadRoot(tasks.back()).ChildNodes())
            markers += m.Xml();
        EXPECT_EQ(markers, c.Markers);
    }
}

// Yes ignores just this occurrence, so the marker names the error and its param, even an empty
// one. Yes to all leaves the param out, and the marker then covers the error id alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnorableError,
    ::testing::Values(IgnoreCase{ErrorDlgYes, true,
                                 "<ignore_exception id=\"F1\" param=\"a.dll\"/>"
                                 "<ignore_exception id=\"F2\" param=\"\"/>"},
                      IgnoreCase{ErrorDlgYesToAll, true,
                                 "<ignore_exception id=\"F1\"/><ignore_exception id=\"F2\"/>"},
                      IgnoreCase{ErrorDlgNo, false, ""}));

TEST_F(SessionFixture, AnUnhandledErrorIsRaisedWithTheServersMessage) {
    Transport->Answer("X/a", {{"error:" + ErrorXml(501, "Нет прав")}});
    // The start value proves that the assignment was never reached.
    std::string text = "untouched";
    try {
        text = GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText();
        FAIL();
    } catch (const ENError& e) {
        EXPECT_EQ(e.Msg(), "Нет прав");
        EXPECT_EQ(e.Code(), 501);
    }
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(SessionFixture, CodeEightWithoutReloginClosesTheMainWindowSilently) {
    Login();
    int closed = 0;
    SetCloseMainWindowHook([&] { ++closed; });
    Transport->Answer("X/a", {{"error:" + ErrorXml(8, "Сессия закрыта")}});
    EXPECT_THROW(GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText(), EAbort);
    EXPECT_EQ(closed, 1);

    int relogins = 0;
    // The hook agrees to the first relogin only, so a second request would be declined and fail
    // the test instead of looping.
    SetReloginHook([&] { return ++relogins == 1; });
    Transport->Answer("X/a", {{"error:" + ErrorXml(8, "Сессия закрыта")}, {"<R/>"}});
    EXPECT_EQ(GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText(), "<R/>");
    EXPECT_EQ(relogins, 1);
    // The count is still the one from the first half: a successful relogin leaves the window open.
    EXPECT_EQ(closed, 1);
    // Both hooks capture locals by reference and must be cleared before these go out of scope.
    SetReloginHook(nullptr);
    SetCloseMainWindowHook(nullptr);
    EXPECT_TRUE(Server.AcquireInteractive()); // the lock was given back
    Server.EnableInteractive();
}

TEST_F(SessionFixture, AQuestionAlreadyOpenLeavesTheErrorToTheDefaultReaction) {
    Login();
    // Taking the lock plays the part of a question that is already on screen.
    ASSERT_TRUE(Server.AcquireInteractive());
    Transport->Answer("X/a", {TAnswer::Fail(E_ABORT_CODE, "связь")});
    // The same connection failure would otherwise lead to the reconnect question; with the lock
    // held it reaches the caller as ENError.
    EXPECT_THROW(GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText(), ENError);
    EXPECT_TRUE(Dialogs->Shown.empty());
    Server.EnableInteractive();
}

TEST(ErrorHandlers, DuplicateCodesAreRefusedAndTheDefaultFollowsAnUnhandledReaction) {
    std::vector<std::string> order;
    TNServerErrorHandlers::RegisterHandler(4242, [&](const INServerJobPtr&, const INServerErrorPtr&,
                                                     bool&) { order.push_back("specific"); });
    // The second registration must throw and leave the first handler in place, which the order
    // checked below confirms.
    EXPECT_THROW(TNServerErrorHandlers::RegisterHandler(
                     4242, [](const INServerJobPtr&, const INServerErrorPtr&, bool&) {}),
                 Exception);
    auto saved = GetDefaultErrorHandler();
    // The specific handler leaves the error unhandled, so this one is called next, and its redo is
    // what the caller gets.
    SetDefaultErrorHandler([&](const INServerJobPtr&, const INServerErrorPtr& e, bool& redo) {
        order.push_back("default");
        redo = true;
        e->SetHandled(true);
    });
    INServerErrorPtr e;
    ASSERT_TRUE(ErrorFromText("YUL-4242 x", e));
    bool redo = true;
    // A null job will do because neither handler looks at it.
    TNServerErrorHandlers::Handle(nullptr, e, redo);
    EXPECT_EQ(order, (std::vector<std::string>{"specific", "default"}));
    EXPECT_TRUE(redo);
    SetDefaultErrorHandler(saved);
}

} // namespace
} // namespace cu::test
