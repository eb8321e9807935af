/*
 * Drives the job calls of a real server child process over HTTP: starting, polling, fetching and
 * cancelling, and plain tasks that turn into jobs. Each test picks the timing with a server option
 * far from any real duration (0 or 600000 ms), logs in as nobody and passes the session id along.
 * A job id taken from the first answer links the later calls.
 */
#include "ServerProcess.h"

using namespace cu::test;

namespace {

struct TJobs : ::testing::Test {
    TTempDir Dir;
    // Dir is declared first, so it exists when the comma expression writes the file and then
    // yields the folder above it.
    fs::path Root = (Dir.Write("rel/a.ocx", "hello"), Dir.Path / "rel");
    const std::string GetFile = "<CLIENTUPDATE action=\"get_file\" file_name=\"a.ocx\" "
                                "max_size=\"100000\" offset=\"0\" zip_result=\"0\"/>";

    // Flattens an answer to one comparable string: amounts 1 and 1 with nothing complete give
    // "1/0/1/0/named". An attribute that is absent reads as empty, so XML without a status element
    // gives "////unnamed".
    static std::string Status(const std::string& answer) {
        TXml x(answer);
        const auto st = x.Root.child("status");
        std::string s;
        for (const char* a : {"global_work_amount", "global_completion_status", "local_work_amount",
                              "local_completion_status"})
            s += std::string(st.attribute(a).value()) + "/";
        return s + (*st.attribute("global_task_name").value() ? "named" : "unnamed");
    }
};

} // namespace

TEST_F(TJobs, StartPollFetchAndCancel) {
    // Jobs are held back long enough that the test, not the clock, decides
    // what happens to them.
    TServerProcess server({"--release", Root.string(), "--job-delay-ms", "600000"});
    const int64_t s = server.Login("nobody", "");
    TXml started(server.Call("job_start", s, {{"task", GetFile}}).Body);
    const std::string id = started.Root.attribute("job_id").value();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Status(server.Call("job_get_status", s, {{"job_id", id}}).Body), "1/0/1/0/named");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(server.Call("job_fetch", s, {{"job_id", id}}).Body.rfind("YUL-", 0), 0u)
        << "an unfinished job has no answer yet";

    const int64_t other = server.Login("nobody", "");
    EXPECT_EQ(server.Call("job_get_status", other, {{"job_id", id}}).Body.rfind("YUL-", 0), 0u)
        << "jobs belong to their session";
    TXml foreign(server.Call("job_cancel", other, {{"job_id", id}}).Body);
    EXPECT_STREQ(foreign.Root.attribute("ok").value(), "0");

    TXml cancelled(server.Call("job_cancel", s, {{"job_id", id}}).Body);
    EXPECT_STREQ(cancelled.Root.attribute("ok").value(), "1");
    // Cancelling counts as completion: both completion figures go from 0 to 1, and the fetch below
    // gives error 5 instead of a file.
    EXPECT_EQ(Status(server.Call("job_get_status", s, {{"job_id", id}}).Body), "1/1/1/1/named");
    EXPECT_EQ(ErrorCode(server.Call("job_fetch", s, {{"job_id", id}}).Body), 5);
    TXml again(server.Call("job_cancel", s, {{"job_id", id}}).Body);
    EXPECT_STREQ(again.Root.attribute("ok").value(), "0");
    EXPECT_EQ(ErrorCode(server.Call("job_get_status", s, {{"job_id", "x"}}).Body), 1);
    EXPECT_EQ(server.Stop(), 0) << "held jobs do not keep the server from stopping";
}

TEST_F(TJobs, SlowTasksAnswerWithANoticeAndFinishInTheBackground) {
    TServerProcess server({"--release", Root.string(), "--job-after-ms", "0"});
    const int64_t s = server.Login("nobody", "");
    ASSERT_GT(s, 0) << "logins are answered at once even then";
    const std::string notice = server.Task(s, GetFile);
    ASSERT_EQ(notice.rfind("job started:", 0), 0u) << notice;
    // The prefix "job started:" is 12 characters long; the rest is the id.
    const std::string id = notice.substr(12);
    std::string status;
    // Bounded, so a job that never completes fails the check below instead of hanging the test.
    // Each round runs curl, which spaces the polls.
    for (int i = 0; i < 500 && status.rfind("1/1/", 0) != 0; ++i)
        status = Status(server.Call("job_get_status", s, {{"job_id", id}}).Body);
    ASSERT_EQ(status, "1/1/1/1/named");
    TXml result(server.Call("job_fetch", s, {{"job_id", id}}).Body);
    // Base64 of "hello", the file's whole content.
    EXPECT_STREQ(result.Root.child("FILE").text().get(), "aGVsbG8=");
    EXPECT_EQ(server.Call("job_fetch", s, {{"job_id", id}}).Body.rfind("YUL-", 0), 0u)
        << "a fetched job is gone";

    // Session 0 is no login, so the job is refused with code 8.
    EXPECT_EQ(ErrorCode(server.Call("job_start", 0, {{"task", GetFile}}).Body), 8);
}

TEST_F(TJobs, TasksDoneWithinTheLimitAnswerDirectly) {
    TServerProcess server({"--release", Root.string(), "--job-after-ms", "600000"});
    const int64_t s = server.Login("nobody", "");
    TXml x(server.Task(s, GetFile));
    EXPECT_STREQ(x.Root.child("FILE").text().get(), "aGVsbG8=");
}
