/*
 * Runs a server job, waited for or in the background, and delivers its result. Run prepares the
 * task document, and StartRun hands a thread task to the pool, where DoRun polls the server until
 * the job is finished and stores the answer or the failure as result text. Complete then wakes a
 * waiting caller or posts the result procedure to the main thread, and either path runs the job
 * again when that procedure asks for it. Job and thread task each guard their shared state with a
 * lock of their own.
 */
#include "nserver/BackgroundJob.h"

#include "lib/Checksums.h"
#include "nserver/AnswerErrors.h"
#include "nserver/JobPollPool.h"
#include "nserver/Session.h"
#include "nserver/ShowException.h"
#include "platform/MainLoop.h"

#include <charconv>
#include <chrono>
#include <future>

namespace cu {
namespace {

const std::string kJobStarted = "job started:";

// The job number after "job started:"; anything but a whole number is a
// failure of the answer.
int32_t ParseJobNumber(const std::string& answer) {
    const std::string digits = answer.substr(kJobStarted.size());
    int32_t n = 0;
    const auto* end = digits.data() + digits.size();
    const auto r = std::from_chars(digits.data(), end, n);
    // The whole rest must be the number: "job started:17" gives 17, while "job started: 17" and
    // "job started:17x" throw, as does a number too large for 32 bits.
    if (digits.empty() || r.ec != std::errc() || r.ptr != end)
        throw Exception("Invalid job start notice: \"" + answer + "\"");
    return n;
}

} // namespace

// ---- thread task ----------------------------------------------------------

TNServerJobThreadTask::TNServerJobThreadTask(std::shared_ptr<TNServerJob> job, int32_t jobID,
                                             bool wait)
    : FJob(std::move(job)), FJob_ID(jobID), FWait(wait) {}

void TNServerJobThreadTask::Start() {
    // The pool's copy keeps this object alive until its completion has run.
    TNServerThreadPool::Default().Queue([self = shared_from_this()] { self->Execute(); });
}

void TNServerJobThreadTask::Execute() {
    std::exception_ptr escaped;
    try {
        // DoRun turns standard exceptions into result text itself; what still arrives here is
        // passed on, since an exception leaving a pool thread's function has no caller to catch
        // it.
        FJob->DoRun(*this, FJob_ID);
    } catch (...) {
        escaped = std::current_exception();
    }
    Complete(escaped);
}

void TNServerJobThreadTask::Complete(std::exception_ptr escaped) {
    // Job and task point at each other while a run is on. Moving the pointer out ends the task's
    // hold on the job, and the local copy keeps the job alive for the posted call.
    std::shared_ptr<TNServerJob> job = std::move(FJob);
    {
        std::lock_guard<std::mutex> g(FLock);
        FError = escaped;
    }
    // Nothing may escape a call posted to the main thread: it would stop
    // the calls queued after it, or cross the toolkit's loop. So each
    // reports its own failure there.
    if (escaped) {
        // Reported once: here or raised by WaitFor's caller, whichever takes
        // it first.
        MainLoop().post([self = shared_from_this()] {
            if (auto e = self->TakeError())
                ReportException(e);
        });
    } else if (!FWait) {
        // Only background runs post their result; for a waited run, RunLoop calls the result
        // procedure on the waiting thread.
        MainLoop().post([job] {
            try {
                bool redo = false;
                job->RunResultProc(redo);
                if (redo)
                    job->RunLoop(false);
            } catch (...) {
                ReportException(std::current_exception());
            }
        });
    }
    {
        // Set last, after the error is stored, so a waiter that sees it can take the error at
        // once.
        std::lock_guard<std::mutex> g(FLock);
        FDone = true;
    }
    FChanged.notify_all();
}

void TNServerJobThreadTask::WaitFor(bool serveMainLoop) {
    std::unique_lock<std::mutex> lk(FLock);
    unsigned served = 0;
    for (;;) {
        FChanged.wait(lk, [&] { return FDone || (serveMainLoop && FMainWorkPosted != served); });
        if (FDone)
            return;
        // The count is noted before pumping, so a call posted meanwhile is not missed: with 1
        // noted and 2 posted, the next wait returns immediately. The lock is released for the pump
        // because the calls run there, and the pool thread, may need it.
        served = FMainWorkPosted;
        lk.unlock();
        MainLoop().pump();
        lk.lock();
    }
}

std::exception_ptr TNServerJobThreadTask::TakeError() {
    std::lock_guard<std::mutex> g(FLock);
    // Taking the error empties the field, so the second of two takers gets null.
    return std::exchange(FError, nullptr);
}

void TNServerJobThreadTask::RequestCancel() {
    std::lock_guard<std::mutex> g(FLock);
    FCancelled = true;
}

bool TNServerJobThreadTask::CancelRequested() const {
    std::lock_guard<std::mutex> g(FLock);
    return FCancelled;
}

void TNServerJobThreadTask::SendToMainThread(const std::function<void()>& fn) {
    // A packaged_task cannot be copied, so the posted lambda shares it. It also carries an
    // exception thrown by fn back to this thread, where done.get() rethrows it.
    auto call = std::make_shared<std::packaged_task<void()>>(fn);
    auto done = call->get_future();
    MainLoop().post([call] { (*call)(); });
    {
        std::lock_guard<std::mutex> g(FLock);
        // Raised only after the post, so that a main thread woken by it finds the call already in
        // its loop.
        ++FMainWorkPosted;
    }
    FChanged.notify_all();
    // A main thread that has stopped serving its loop (the program is ending)
    // must not keep the pool from being joined.
    while (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout)
        if (TNServerThreadPool::Default().Stopping())
            throw Exception("Job status not delivered: the program is ending");
    done.get();
}

// ---- job ------------------------------------------------------------------

std::shared_ptr<TNServerJob> TNServerJob::Create(TNServer* server, const TXMLNode& taskDoc,
                                                 int32_t flags) {
    return std::make_shared<TNServerJob>(server, taskDoc, flags);
}

TNServerJob::TNServerJob(TNServer* server, const TXMLNode& taskDoc, int32_t flags)
    : FServer(server), FTaskDoc(taskDoc), FFlags(flags) {}

// Hashes the element name and the attribute values joined without separators: a TASK with action
// "a" and ID "7" gives "TASKa7". Names and order are part of the result, so changing either
// changes the code.
std::string TNServerJob::TrustCode(const TXMLNode& root) {
    std::string text = root.NodeName();
    for (const char* name :
         {"action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"})
        text += root.Attribute(name).AsString(); // absent: Null reads as ""
    return Md5Hex(text);
}

bool TNServerJob::IsRunning() {
    return ThreadTask() != nullptr;
}

std::string TNServerJob::GetResultData() {
    std::lock_guard<std::mutex> g(FLock);
    return FResultData;
}

void TNServerJob::SetResultData(std::string data) {
    std::lock_guard<std::mutex> g(FLock);
    FResultData = std::move(data);
}

TNServerJobStatusProc TNServerJob::GetStatusProc() {
    std::lock_guard<std::mutex> g(FLock);
    return FStatusProc;
}

void TNServerJob::SetStatusProc(TNServerJobStatusProc proc) {
    std::lock_guard<std::mutex> g(FLock);
    FStatusProc = std::move(proc);
}

std::shared_ptr<TNServerJobThreadTask> TNServerJob::ThreadTask() {
    std::lock_guard<std::mutex> g(FLock);
    return FThreadTask;
}

void TNServerJob::DropThreadTask(const TNServerJobThreadTask* task) {
    // Declared before the guard and so destroyed after it: if this was the last reference, the
    // task is destroyed with the lock already released.
    std::shared_ptr<TNServerJobThreadTask> dropped;
    std::lock_guard<std::mutex> g(FLock);
    // A run that ends late must not clear the task of a newer run, hence the comparison.
    if (FThreadTask.get() == task)
        dropped = std::move(FThreadTask);
}

void TNServerJob::RunResultProc(bool& redo) {
    TNServerJobResultProc proc;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Copied under the lock but called without it, as the procedure may call back into methods
        // that take the same non-recursive lock.
        proc = FResultProc;
    }
    if (proc)
        proc(shared_from_this(), redo);
}

void TNServerJob::Run(bool wait, TNServerJobResultProc resultProc) {
    {
        std::lock_guard<std::mutex> g(FLock);
        FResultProc = std::move(resultProc);
        FRunThread = std::this_thread::get_id();
    }
    // A timeout already set by the caller is kept.
    if (!wait && !FTaskDoc.HasAttribute("timeout"))
        FTaskDoc.SetAttribute("timeout", "1000");
    // Computed once for all repeats: it depends only on the root element, so removing completed
    // sub-tasks between runs does not change it.
    FTaskDoc.SetAttribute("TRUST_CODE", TrustCode(FTaskDoc));
    FTaskDoc.SetAttribute("zip_result", FServer->ServerCompression() ? "1" : "0");
    RunLoop(wait);
}

void TNServerJob::RunLoop(bool wait) {
    bool redo;
    do {
        redo = false;
        // Decided from the run just started, not from the field: a fast
        // background run may already have dropped it and posted its result.
        const auto task = StartRun(wait);
        // No task means the server answered directly or the start failed; nothing will be posted
        // then, so the result is delivered here.
        if (!task || task->Waited())
            RunResultProc(redo);
    } while (redo);
}

std::shared_ptr<TNServerJobThreadTask> TNServerJob::StartRun(bool wait) {
    FServer->CheckInit();
    std::shared_ptr<TNServerJobThreadTask> task;
    // Waited runs, and those with flag bit 1, contact the server on the calling thread. Otherwise
    // the number -1 tells DoRun to do it on the pool thread, so the caller is not held up.
    if (wait || (FFlags & 1) != 0) {
        SetResultData("");
        const int32_t n = StartTask();
        if (n >= 0)
            task = std::make_shared<TNServerJobThreadTask>(shared_from_this(), n, wait);
    } else {
        task = std::make_shared<TNServerJobThreadTask>(shared_from_this(), -1, wait);
    }
    if (!task)
        return task;
    {
        std::lock_guard<std::mutex> g(FLock);
        FThreadTask = task;
    }
    // Started only after the field is set: a fast run could otherwise try to drop its task before
    // it was stored, and the job would look running for good.
    task->Start();
    if (wait)
        WaitFor(task);
    return task;
}

void TNServerJob::Wait() {
    if (auto task = ThreadTask())
        WaitFor(task);
}

void TNServerJob::WaitFor(const std::shared_ptr<TNServerJobThreadTask>& task) {
    bool serve;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Only the thread that called Run serves the main loop while waiting; another thread just
        // blocks.
        serve = FRunThread == std::this_thread::get_id();
    }
    task->WaitFor(serve);
    DropThreadTask(task.get());
    if (auto e = task->TakeError())
        std::rethrow_exception(e);
}

// Returns the job number, or -1 when there is nothing to poll. In both cases the result data is
// set: to the answer itself, or to the text of the failure.
int32_t TNServerJob::StartTask() {
    int32_t n = -1;
    try {
        std::string answer;
        FServer->ProcessJob(FTaskDoc.Xml(), answer);
        if (answer.starts_with(kJobStarted))
            n = ParseJobNumber(answer);
        SetResultData(std::move(answer));
    } catch (const std::exception& e) {
        SetResultData(ExceptionToResult(e));
        n = -1;
    }
    return n;
}

void TNServerJob::DoRun(TNServerJobThreadTask& task, int32_t jobID) {
    // Drops the task on every way out, and before Complete posts the result, so a result procedure
    // finds the job no longer running and can start it again.
    struct DropOnExit {
        TNServerJob& Job;
        TNServerJobThreadTask& Task;
        ~DropOnExit() { Job.DropThreadTask(&Task); }
    } dropOnExit{*this, task};

    if (jobID < 0) {
        SetResultData("");
        jobID = StartTask();
        task.SetJobID(jobID);
    }
    // The start gave a direct answer or failed, and StartTask has already stored the result.
    if (jobID < 0)
        return;
    try {
        TJobPollSchedule schedule;
        for (;;) {
            TNServerJobStatus status;
            FServer->GetJobStatus(jobID, status);
            // Fetched anew in each round, so a replaced procedure takes effect at the next poll.
            // Polling waits until the main thread has run it, and the finished status is reported
            // before the result is fetched.
            if (auto proc = GetStatusProc())
                task.SendToMainThread([&] { proc(status); });
            if (status.Finished()) {
                std::string data;
                FServer->FetchJob(jobID, data);
                SetResultData(std::move(data));
                return;
            }
            // False here ends the polling with an exception, which the handler below stores as the
            // job's result.
            if (!TNServerThreadPool::Default().Pause(schedule.NextPause()))
                throw Exception("Job polling stopped: the program is ending");
        }
    } catch (const std::exception& e) {
        SetResultData(ExceptionToResult(e));
    }
}

// Only asks for the end and does not wait: polling goes on until the server reports the job
// finished, and the result arrives in the usual way.
void TNServerJob::Cancel() {
    if (auto task = ThreadTask()) {
        FServer->CancelJob(task->JobID());
        task->RequestCancel();
    }
}

int32_t TNServerJob::GetJobID() {
    auto task = ThreadTask();
    // Also -1 while a background run has not yet received its number.
    return task ? task->JobID() : -1;
}

} // namespace cu
