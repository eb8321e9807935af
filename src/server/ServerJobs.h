#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cu {

// Progress of a job as the "status" element reports it.
struct TServerJobStatus {
    int32_t GlobalWorkAmount = 1;
    int32_t GlobalCompletionStatus = 0;
    std::string GlobalTaskName;
    int32_t LocalWorkAmount = 1;
    int32_t LocalCompletionStatus = 0;
    std::string LocalTaskName;
};

// Background jobs, each owned by the session that started it, run by a
// fixed set of worker threads. A job's answer waits to be fetched; jobs
// older than an hour are dropped whether fetched or not.
class TServerJobs {
public:
    using TWork = std::function<std::string()>;

    TServerJobs(int workers, std::chrono::milliseconds delay,
                std::chrono::seconds keep = std::chrono::hours(1));
    ~TServerJobs();
    TServerJobs(const TServerJobs&) = delete;
    TServerJobs& operator=(const TServerJobs&) = delete;

    // Queues the work; returns the job number. `zip` is the task's wish for
    // a compressed answer, kept for the fetch. Raises `ETaskError` when the
    // session already has too many jobs.
    int32_t Start(int64_t session, std::string name, bool zip, TWork work);
    // Waits up to `limit` for the job; when it has finished, removes it and
    // returns its answer.
    std::optional<std::string> TakeWithin(int64_t session, int32_t id,
                                          std::chrono::milliseconds limit);
    std::optional<TServerJobStatus> Status(int64_t session, int32_t id);
    // The answer of a finished job, removed from the table, and its zip
    // wish. Raises `ETaskError` for an unknown or unfinished job.
    std::pair<std::string, bool> Fetch(int64_t session, int32_t id);
    // True when the job was still waiting or running; its answer becomes the
    // cancellation error.
    bool Cancel(int64_t session, int32_t id);
    void DropSession(int64_t session);
    // Cancels what waits and joins the workers; running work is finished.
    void Stop();

private:
    enum class TState { Queued, Running, Done };
    struct TJob {
        int32_t Id = 0;
        int64_t Session = 0;
        std::string Name;
        bool Zip = false;
        TWork Work;
        TState State = TState::Queued;
        bool Cancelled = false;
        std::string Answer;
        std::chrono::steady_clock::time_point Created;
    };

    void WorkerLoop();
    std::shared_ptr<TJob> Find(int64_t session, int32_t id);
    void ExpireOld();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<int32_t, std::shared_ptr<TJob>> FJobs;
    std::deque<std::shared_ptr<TJob>> FQueue;
    std::vector<std::thread> FWorkers;
    std::chrono::milliseconds FDelay;
    std::chrono::seconds FKeep;
    int32_t FNextId = 1;
    bool FStopping = false;
};

} // namespace cu
