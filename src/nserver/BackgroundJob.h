#pragma once

#include "nserver/SessionInterfaces.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace cu {

class TNServerJob;

// One background run of a job on a pool thread: polls the server job `FJob_ID`
// (or first sends the task when it is -1) until it has finished.
class TNServerJobThreadTask : public std::enable_shared_from_this<TNServerJobThreadTask> {
public:
    TNServerJobThreadTask(std::shared_ptr<TNServerJob> job, int32_t jobID, bool wait);

    int32_t JobID() const { return FJob_ID.load(); }
    // A run that sent the task itself learns the number only then.
    void SetJobID(int32_t jobID) { FJob_ID.store(jobID); }
    bool Waited() const { return FWait; }

    void Start();
    // Blocks until the run has completed; on the thread that started the run,
    // the main-thread loop is served meanwhile so status reports get through.
    void WaitFor(bool serveMainLoop);
    // Takes the exception that escaped the run, if it is still there.
    std::exception_ptr TakeError();
    void RequestCancel();
    bool CancelRequested() const;

    // Runs `fn` on the main thread and waits for it (from the pool thread).
    void SendToMainThread(const std::function<void()>& fn);

private:
    void Execute();
    void Complete(std::exception_ptr escaped);

    std::shared_ptr<TNServerJob> FJob;
    std::atomic<int32_t> FJob_ID;
    const bool FWait;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FDone = false;
    bool FCancelled = false;
    unsigned FMainWorkPosted = 0;
    std::exception_ptr FError;
};

// A task document sent to the server, followed in the background when the
// server runs it as a job, with its last answer.
class TNServerJob : public INServerJob, public std::enable_shared_from_this<TNServerJob> {
public:
    static std::shared_ptr<TNServerJob> Create(TNServer* server, const TXMLNode& taskDoc,
                                               int32_t flags = 1);
    TNServerJob(TNServer* server, const TXMLNode& taskDoc, int32_t flags);

    int32_t Flags() const { return FFlags; }

    TNServer* GetServer() override { return FServer; }
    TXMLNode GetTaskDoc() override { return FTaskDoc; }
    void SetTaskDoc(const TXMLNode& doc) override { FTaskDoc = doc; }
    bool IsRunning() override;
    std::string GetResultData() override;
    void SetResultData(std::string data) override;
    TNServerJobStatusProc GetStatusProc() override;
    void SetStatusProc(TNServerJobStatusProc proc) override;
    std::vector<INServerErrorPtr>& GetErrorList() override { return FErrorList; }
    void Run(bool wait, TNServerJobResultProc resultProc) override;
    void Wait() override;
    void Cancel() override;
    int32_t GetJobID() override;

    // The digest the server checks: lower-case hex MD5 of the root's name and
    // six identifying attributes.
    static std::string TrustCode(const TXMLNode& root);

private:
    friend class TNServerJobThreadTask;

    void RunLoop(bool wait);
    std::shared_ptr<TNServerJobThreadTask> StartRun(bool wait);
    void WaitFor(const std::shared_ptr<TNServerJobThreadTask>& task);
    int32_t StartTask();
    void DoRun(TNServerJobThreadTask& task, int32_t jobID);
    std::shared_ptr<TNServerJobThreadTask> ThreadTask();
    void DropThreadTask(const TNServerJobThreadTask* task);
    void RunResultProc(bool& redo);

    TNServer* const FServer;
    TXMLNode FTaskDoc;
    // Guards the fields a pool thread shares with the starting thread.
    mutable std::mutex FLock;
    std::string FResultData;
    TNServerJobStatusProc FStatusProc;
    TNServerJobResultProc FResultProc;
    std::shared_ptr<TNServerJobThreadTask> FThreadTask;
    std::thread::id FRunThread; // serves the main-thread loop while it waits
    const int32_t FFlags;
    std::vector<INServerErrorPtr> FErrorList;
};

} // namespace cu
