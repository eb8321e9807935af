/*
 * Checks the life of a server job: sending the task, polling its status with growing pauses,
 * fetching the result and handing it to a callback. An answer of "job started:" with a number
 * begins the polling; another answer is the result itself. A waiting run has called back by the
 * time it returns, while a background run posts its result to the main loop, which the test must
 * pump. The transport scripts the answers and logs the calls, the fixture records pauses instead
 * of real time, and HoldPolling keeps a job running until the test is ready.
 */
#include "nserver/SessionFixture.h"

#include "lib/MemIniFile.h"
#include "nserver/BackgroundJob.h"
#include "nserver/ServerTask.h"

#include <algorithm>

namespace cu::test {
namespace {

using Calls = std::vector<std::string>;

// The whole call text must match, job number included.
size_t Count(const Calls& calls, const std::string& call) {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST_F(SessionFixture, PolledJobBacksOffAndFetchesOnce) {
    Login();
    Transport->Answer("CLIENTUPDATE/get_file", {{"job started:42"}});
    // Job 42 takes nine status calls to finish, and only then may its result be fetched.
    Transport->Job(42, 9, 10, "<RESULT done=\"1\"/>");
    auto task = GetNServerTaskIntf(&Server, 1, "clientupdate", "get_file");
    int results = 0;
    INServerJobPtr job;
    task->Exec(
        true, ExecStandardFlags,
        [&](const INServerJobPtr& j, const INServerErrorPtr& error, bool&) {
            ++results;
            EXPECT_FALSE(error);
            EXPECT_EQ(j->GetResultData(), "<RESULT done=\"1\"/>");
        },
        job);
    EXPECT_EQ(results, 1);
    // The pause doubles from 500 up to 16000; the next would be 32000 and is capped at 30000. Nine
    // status calls need eight pauses, as the ninth finds the job finished.
    EXPECT_EQ(PausesSeen(), (std::vector<int>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    const Calls calls = Transport->Calls();
    EXPECT_EQ(Count(calls, "GetJobStatus 42"), 9u);
    EXPECT_EQ(Count(calls, "FetchJob 42"), 1u);
    EXPECT_EQ(calls.back(), "FetchJob 42");
    EXPECT_TRUE(Forms->Forms.empty()); // a waiting run shows no status window
    EXPECT_FALSE(job->IsRunning());
    // Once the result is in, the job gives up its server number and -1 means none.
    EXPECT_EQ(job->GetJobID(), -1);
}

TEST_F(SessionFixture, NothingToDoFinishesWithoutAPause) {
    Transport->Answer("X/a", {{"job started:7"}});
    Transport->Job(7, 1, 0, "<R/>");
    EXPECT_EQ(GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText(), "<R/>");
    // The first status call already reports the end, so no pause comes before the fetch.
    EXPECT_TRUE(PausesSeen().empty());
    EXPECT_EQ(Count(Transport->Calls(), "GetJobStatus 7"), 1u);
}

TEST_F(SessionFixture, AnAnswerAtOnceRunsTheCallbackBeforeRunReturnsEvenWithoutWaiting) {
    Transport->Answer("X/a", {{"<R/>"}});
    TXMLNode doc = XMLLoadRoot("<X action=\"a\" timeout=\"5000\"/>");
    auto job = TNServerJob::Create(&Server, doc, 0);
    int results = 0;
    // The counter is raised on this thread, inside pump, so the loop below needs no locking.
    job->Run(false, [&](const INServerJobPtr&, bool&) { ++results; });
    // Flags 0: the pool thread sends the task; wait for the posted result.
    while (results == 0)
        MainLoop().pump();
    // A timeout the caller has set is kept; the second task below has none and gets 1000 written
    // into its own node.
    EXPECT_EQ(doc.Attribute("timeout").AsString(), "5000");

    TXMLNode direct = XMLLoadRoot("<X action=\"a\"/>");
    INServerJobPtr viaSession;
    results = 0;
    // Started through the session, the callback has run before ExecJob returns, though waiting is
    // false and nothing is pumped.
    Server.ExecJob(
        direct, false, [&](const INServerJobPtr&, bool&) { ++results; }, viaSession);
    EXPECT_EQ(results, 1);
    EXPECT_FALSE(viaSession->IsRunning());
    EXPECT_EQ(direct.Attribute("timeout").AsString(), "1000");
    viaSession->Cancel(); // nothing to cancel
    // A job answered at once never had a server number, so Cancel must not send its -1.
    EXPECT_EQ(Count(Transport->Calls(), "CancelJob -1"), 0u);
}

TEST_F(SessionFixture, ANonWaitingTaskReportsStatusInItsModalWindowUntilTheResult) {
    Login();
    Transport->Answer("X/long", {{"job started:5"}});
    Transport->Job(5, 3, 30, "<R ok=\"1\"/>");
    // The job stays running until its window exists, as a long job would.
    HoldPolling = true;
    // Polling is released only when the window is created; otherwise the job could end first and
    // no window would be needed.
    Forms->OnCreate = [this] { HoldPolling = false; };
    std::string result;
    INServerJobPtr job;
    GetNServerTaskIntf(&Server, 1, "X", "long")
        ->Exec(false, ExecStandardFlags,
               TNServerResultDataProc([&](const std::string& text, const INServerErrorPtr& e) {
                   result = text;
                   EXPECT_FALSE(e);
               }),
               job);
    ASSERT_EQ(Forms->Forms.size(), 1u);
    EXPECT_EQ(Forms->Flags[0], StatusFlagCancel | StatusFlagHide);
    const auto& log = Forms->Forms[0]->Log;
    // No pumping is needed here: Exec comes back after the modal window has closed, and the result
    // has been delivered by then.
    EXPECT_EQ(result, "<R ok=\"1\"/>");
    EXPECT_EQ(log.front(), "modal");
    EXPECT_NE(std::find(log.begin(), log.end(), "max:30"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "pos:30"), log.end());
    // The window is hidden before it is closed, and both come after the last progress report.
    EXPECT_EQ(log[log.size() - 2], "hide");
    EXPECT_EQ(log.back(), "close");
    EXPECT_EQ(Forms->Forms[0]->Result, StatusResultClosed);
}

TEST_F(SessionFixture, ALostConnectionWhilePollingIsOfferedForReconnectAndSentAgain) {
    Login();
    // The first sending starts job 8, the second is answered directly. The text given to job 8
    // must not turn up, as the job is abandoned when its status call fails.
    Transport->Answer("X/a", {{"job started:8"}, {"<R second=\"1\"/>"}});
    Transport->Job(8, 2, 2, "never fetched");
    Transport->FailStatusOnce(E_ABORT_CODE);
    // Yes to the reconnect question makes the whole task go out again, which is why ProcessJob is
    // counted twice below.
    Dialogs->MsgAnswers = {mrYes};
    INServerErrorPtr seen;
    INServerJobPtr job;
    std::string text;
    GetNServerTaskIntf(&Server, 1, "X", "a")
        ->Exec(
            true, ExecStandardFlags,
            [&](const INServerJobPtr& j, const INServerErrorPtr& e, bool&) {
                if (e)
                    seen = e;
                else
                    text = j->GetResultData();
            },
            job);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->GetSourceType(), "exception:");
    // This is E_ABORT, 0x80004004, read as a signed 32-bit number.
    EXPECT_EQ(seen->GetCode(), -2147467260);
    EXPECT_TRUE(seen->GetHandled());
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0], std::string("confirm:") +
                                     "Нет соединения с сервером приложений.\r\r"
                                     "Попробовать восстановить?");
    EXPECT_EQ(Count(Transport->Calls(), "ProcessJob X/a"), 2u);
    EXPECT_EQ(text, "<R second=\"1\"/>");
}

TEST_F(SessionFixture, DecliningTheReconnectEndsSilently) {
    Login();
    Transport->Answer("X/a", {TAnswer::Fail(E_ABORT_CODE)});
    Dialogs->MsgAnswers = {mrNo};
    EXPECT_THROW(GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText(), EAbort);
    // One sending only: after No the task is not repeated, and the caller gets EAbort in place of
    // the connection error.
    EXPECT_EQ(Count(Transport->Calls(), "ProcessJob X/a"), 1u);
}

TEST_F(SessionFixture, ALostConnectionDuringLoginAsksNothing) {
    Transport->Answer("SESSIONPROVIDER/check_sessions_count",
                      {TAnswer::Fail(E_ABORT_CODE, "Нет соединения")});
    // There is no Login before this, so the failure hits the opening itself. It must come out with
    // the transport's own text and code, not as a reconnect question.
    try {
        Server.Open("u", "", 0, 0);
        FAIL();
    } catch (const ENError& e) {
        EXPECT_EQ(e.Msg(), "Нет соединения");
        EXPECT_EQ(e.Code(), E_ABORT_CODE);
    }
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(SessionFixture, ABrokenJobNoticeBecomesAnExceptionResult) {
    // "x1" is no job number, so there is nothing to poll; the notice is quoted in the error
    // instead.
    Transport->Answer("X/a", {{"job started:x1"}});
    try {
        GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText();
        FAIL();
    } catch (const ENError& e) {
        EXPECT_NE(e.Msg().find("job started:x1"), std::string::npos) << e.Msg();
    }
    // "job started" without the colon is a result
    Transport->Answer("X/a", {{"job started 5"}});
    EXPECT_EQ(GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText(), "job started 5");
}

TEST_F(SessionFixture, ServerCompressionOffSendsZipResultZero) {
    // The factory hands out the fixture's transport, so the task sent after Init can still be
    // inspected.
    TNServer::RegisterTransport("CORBA", [this](const TMemIniFile*) { return Transport; });
    TMemIniFile ini;
    ini.WriteString("SERVER", "ServerCompression", "false");
    Server.Init(&ini);
    GetNServerTaskIntf(&Server, 1, "X", "a")->ResultText();
    EXPECT_EQ(Transport->LastTask("X/a").Attribute("zip_result").AsString(), "0");
}

TEST_F(SessionFixture, NotInitializedRaisesBeforeSending) {
    // This server has had no Init and so has no transport to send through.
    TNServer empty;
    EXPECT_THROW(GetNServerTaskIntf(&empty, 1, "X", "a")->ResultText(), Exception);
}

} // namespace
} // namespace cu::test

namespace cu::test {
namespace {

// A waiting run with a status callback serves the main-thread loop while it
// waits, so the reports get through instead of blocking the pool thread; an
// exception that escapes the run is raised once, to the waiting caller.
TEST_F(SessionFixture, WaitingRunDeliversStatusAndReraisesAnEscapedException) {
    Transport->Answer("X/a", {{"job started:4"}});
    Transport->Job(4, 3, 3, "<R/>");
    auto job = TNServerJob::Create(&Server, XMLLoadRoot("<X action=\"a\"/>"));
    std::vector<int32_t> seen;
    job->SetStatusProc(
        [&](const TNServerJobStatus& s) { seen.push_back(s.globalCompletionStatus); });
    int results = 0;
    job->Run(true, [&](const INServerJobPtr&, bool&) { ++results; });
    EXPECT_EQ(results, 1);
    // Three status calls for three units of work give 0, 1 and 3, and each report arrives before
    // Run returns.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 3}));

    // The same job object is run again, so job 4 gets a fresh script first.
    Transport->Job(4, 3, 3, "<R/>");
    // An int is no Exception, so it shows that whatever type is thrown gets through to the caller
    // unchanged.
    job->SetStatusProc([](const TNServerJobStatus&) { throw 42; });
    EXPECT_THROW(job->Run(true, nullptr), int);
    MainLoop().pump(); // the posted re-raise finds nothing left to raise
}

} // namespace
} // namespace cu::test

namespace cu::test {
namespace {

// "Отмена" asks the server to cancel; the polling goes on until the server
// reports the job finished, and that answer is handled as usual.
TEST_F(SessionFixture, CancelInTheStatusWindowAsksTheServerAndKeepsPolling) {
    Login();
    Transport->Answer("X/long", {{"job started:6"}});
    Transport->Job(6, 4, 4, "<R cancelled=\"1\"/>");
    HoldPolling = true;
    // The scripted window answers Cancel at once, while job 6 still has status calls to go.
    Forms->ModalAnswer = StatusResultCancel;
    Forms->OnCreate = [this] { HoldPolling = false; };
    std::string result;
    INServerJobPtr job;
    GetNServerTaskIntf(&Server, 1, "X", "long")
        ->Exec(false, ExecStandardFlags,
               TNServerResultDataProc(
                   [&](const std::string& text, const INServerErrorPtr&) { result = text; }),
               job);
    // Asked by now; the polling that goes on may have added calls after it.
    const Calls calls = Transport->Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("CancelJob 6", 0) == 0; }));
    // Unlike a window that closes with the job, a cancelled one lets Exec return before the
    // result, so the loop is pumped until it arrives.
    while (result.empty())
        MainLoop().pump();
    EXPECT_EQ(result, "<R cancelled=\"1\"/>");
    // Cancelling does not skip the fetch and does not repeat it either.
    EXPECT_EQ(Count(Transport->Calls(), "FetchJob 6"), 1u);
}

} // namespace
} // namespace cu::test

namespace cu::test {
namespace {

// A background run's result is posted to the main thread. Its failure there
// is reported in the error dialog and the calls queued after it still run.
TEST_F(SessionFixture, AFailingPostedResultIsReportedAndTheQueueGoesOn) {
    Transport->Answer("X/a", {{"<R/>"}});
    auto job = TNServerJob::Create(&Server, XMLLoadRoot("<X action=\"a\"/>"), 0);
    bool delivered = false;
    job->Run(false, [&](const INServerJobPtr&, bool&) {
        delivered = true;
        throw ENError("Результат не прочитан", "");
    });
    bool after = false;
    // The callback runs inside pump, so an exception that was not caught there would surface here.
    while (!delivered)
        EXPECT_NO_THROW(MainLoop().pump());
    // A call posted after the failure proves that the queue is still being served.
    MainLoop().post([&] { after = true; });
    EXPECT_NO_THROW(MainLoop().pump());
    EXPECT_TRUE(after);
    EXPECT_EQ(Dialogs->Shown, (std::vector<std::string>{"error:Результат не прочитан."}));
}

// A job still polling when its session is done gets the failure as its
// answer instead of reaching a transport that is gone.
TEST_F(SessionFixture, PollingAfterTheSessionIsDoneEndsWithAnExceptionAnswer) {
    Transport->Answer("X/long", {{"job started:8"}});
    Transport->Job(8, 5, 5, "<R/>");
    HoldPolling = true;
    auto job = TNServerJob::Create(&Server, XMLLoadRoot("<X action=\"long\"/>"));
    std::string answer;
    job->Run(false, [&](const INServerJobPtr& j, bool&) { answer = j->GetResultData(); });
    // A recorded pause means the job has been started and polled at least once, so Done below
    // meets it between two status calls.
    while (PausesSeen().empty())
        std::this_thread::yield();
    Server.Done();
    // Polling may go on only after Done; released earlier, the job could finish normally with
    // <R/>.
    HoldPolling = false;
    while (answer.empty())
        MainLoop().pump();
    // The failure arrives as ordinary result data marked by the "exception:" prefix, so the
    // callback is still called.
    EXPECT_EQ(answer.rfind("exception:", 0), 0u) << answer;
    EXPECT_NE(answer.find("Server connection is not initialized"), std::string::npos) << answer;
}

} // namespace
} // namespace cu::test
