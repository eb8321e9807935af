/*
 * Runs tasks in the background and keeps their answers until they are collected. Start puts a job
 * into both a table, where clients find it by number, and a queue, from which the workers take it.
 * One mutex guards table, queue and job fields, and one condition variable announces every change,
 * so each waiter rechecks its own condition. The lock is released while the work itself runs. Jobs
 * are shared pointers: one erased from the table can still be held by the queue, a worker or a
 * waiter, and its Cancelled flag tells them to drop it.
 */
#include "server/ServerJobs.h"

#include "server/ServerAnswers.h"

namespace cu {
namespace {

// Enough for any honest client; stops one session, or many, from filling
// memory with answers nobody fetches.
constexpr size_t MaxJobsPerSession = 64;
constexpr size_t MaxJobs = 4096;

const char* const CancelledText = "Задание отменено.";

} // namespace

TServerJobs::TServerJobs(int workers, std::chrono::milliseconds delay, std::chrono::seconds keep)
    : FDelay(delay), FKeep(keep) {
    for (int i = 0; i < workers; ++i)
        FWorkers.emplace_back([this] { WorkerLoop(); });
}

TServerJobs::~TServerJobs() {
    Stop();
}

void TServerJobs::Stop() {
    {
        std::lock_guard lock(FLock);
        // A repeated call, such as the destructor after an explicit Stop, finds the workers gone
        // and has nothing to join.
        if (FStopping && FWorkers.empty())
            return;
        // Set under the lock, so that a worker cannot test the flag and then fall asleep after the
        // notification has passed.
        FStopping = true;
    }
    FChanged.notify_all();
    for (auto& t : FWorkers)
        t.join();
    FWorkers.clear();
}

// The caller must hold FLock. Age counts from creation, so a job still queued or running expires
// too; the flag keeps a queued one from starting and makes a worker discard the answer of a
// running one.
void TServerJobs::ExpireOld() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = FJobs.begin(); it != FJobs.end();) {
        if (now - it->second->Created > FKeep) {
            it->second->Cancelled = true;
            it = FJobs.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t TServerJobs::Start(int64_t session, std::string name, bool zip, TWork work) {
    std::lock_guard lock(FLock);
    // Old jobs go first, so that they do not count against the limits below.
    ExpireOld();
    size_t own = 0;
    for (const auto& [id, job] : FJobs)
        own += job->Session == session;
    if (own >= MaxJobsPerSession || FJobs.size() >= MaxJobs)
        throw ETaskError(secBadRequest, "Слишком много незавершённых заданий.");
    if (FStopping)
        throw ETaskError(secNotSupported, "Сервер останавливается.");
    auto job = std::make_shared<TJob>();
    job->Id = FNextId;
    // Numbers run from 1 to INT32_MAX and then start again at 1, so they stay positive and the
    // increment cannot overflow.
    FNextId = FNextId == INT32_MAX ? 1 : FNextId + 1;
    job->Session = session;
    job->Name = std::move(name);
    job->Zip = zip;
    job->Work = std::move(work);
    job->Created = std::chrono::steady_clock::now();
    FJobs[job->Id] = job;
    FQueue.push_back(job);
    // Workers and TakeWithin callers sleep on the same condition variable; waking just one could
    // pick a thread that has no use for the new job.
    FChanged.notify_all();
    return job->Id;
}

// The caller must hold FLock. A job of another session looks the same as one that does not exist,
// so numbers reveal nothing across sessions.
std::shared_ptr<TServerJobs::TJob> TServerJobs::Find(int64_t session, int32_t id) {
    const auto it = FJobs.find(id);
    if (it == FJobs.end() || it->second->Session != session)
        return nullptr;
    return it->second;
}

void TServerJobs::WorkerLoop() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [&] { return FStopping || !FQueue.empty(); });
        if (FStopping)
            return;
        auto job = FQueue.front();
        FQueue.pop_front();
        if (FDelay.count() > 0) {
            // The delay counts from creation, not from the moment a worker is free: with 500 ms, a
            // job that queued for 700 ms starts at once. Cancelling or stopping ends the wait
            // early.
            const auto until = job->Created + FDelay;
            FChanged.wait_until(lock, until, [&] { return FStopping || job->Cancelled; });
        }
        if (FStopping)
            return;
        // Cancelled jobs stay in the queue until a worker reaches them, and are skipped here.
        if (job->Cancelled)
            continue;
        job->State = TState::Running;
        // Without the unlock, every other worker and every status call would wait for this task to
        // end.
        lock.unlock();
        std::string answer;
        try {
            answer = job->Work();
        } catch (const ETaskError& e) {
            answer = AnswerOf(e);
        } catch (const std::exception& e) {
            answer = FaultAnswer(e);
        }
        lock.lock();
        // Releases what the closure captured, while the job itself may wait long for its fetch.
        job->Work = nullptr;
        // A cancelled job already holds the cancellation error, which a late result must not
        // overwrite.
        if (!job->Cancelled) {
            job->Answer = std::move(answer);
            job->State = TState::Done;
        }
        FChanged.notify_all();
    }
}

std::optional<std::string> TServerJobs::TakeWithin(int64_t session, int32_t id,
                                                   std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    auto job = Find(session, id);
    if (!job)
        return std::nullopt;
    // Cancel also sets Done, so a waiter gets the cancellation error at once. The local pointer
    // keeps the job alive while the lock is released.
    FChanged.wait_for(lock, limit, [&] { return job->State == TState::Done || FStopping; });
    if (job->State != TState::Done)
        return std::nullopt;
    FJobs.erase(id);
    return std::move(job->Answer);
}

std::optional<TServerJobStatus> TServerJobs::Status(int64_t session, int32_t id) {
    std::lock_guard lock(FLock);
    auto job = Find(session, id);
    if (!job)
        return std::nullopt;
    TServerJobStatus s;
    s.GlobalTaskName = job->Name;
    // The work amounts keep their default of 1, so progress jumps from 0 to 1 with nothing
    // between.
    s.GlobalCompletionStatus = job->State == TState::Done ? 1 : 0;
    s.LocalCompletionStatus = s.GlobalCompletionStatus;
    // Cancelled is tested first because a cancelled job is also Done and would otherwise be shown
    // as completed.
    s.LocalTaskName = job->Cancelled                  ? "Отменено"
                      : job->State == TState::Done    ? "Завершено"
                      : job->State == TState::Running ? "Выполняется"
                                                      : "В очереди";
    return s;
}

std::pair<std::string, bool> TServerJobs::Fetch(int64_t session, int32_t id) {
    std::lock_guard lock(FLock);
    auto job = Find(session, id);
    if (!job)
        throw ETaskError(secNotFound, "Задание " + std::to_string(id) + " не найдено.", true);
    if (job->State != TState::Done)
        throw ETaskError(secBadRequest, "Задание " + std::to_string(id) + " ещё выполняется.",
                         true);
    // Each answer can be fetched once. The local pointer still owns the job after the erase, so
    // moving the answer out below is valid.
    FJobs.erase(id);
    return {std::move(job->Answer), job->Zip};
}

bool TServerJobs::Cancel(int64_t session, int32_t id) {
    std::lock_guard lock(FLock);
    auto job = Find(session, id);
    if (!job || job->State == TState::Done)
        return false;
    // Work that is already running is not interrupted; the flag only makes the worker throw its
    // result away. The job stays in the table, so the client can still fetch the cancellation
    // error.
    job->Cancelled = true;
    job->State = TState::Done;
    job->Answer = ErrorAnswer(secJobCancelled, CancelledText);
    FChanged.notify_all();
    return true;
}

void TServerJobs::DropSession(int64_t session) {
    std::lock_guard lock(FLock);
    for (auto it = FJobs.begin(); it != FJobs.end();) {
        if (it->second->Session == session) {
            // The queue or a worker may still hold the job, and erasing it from the table alone
            // would not stop it from being run.
            it->second->Cancelled = true;
            it = FJobs.erase(it);
        } else {
            ++it;
        }
    }
    FChanged.notify_all();
}

} // namespace cu
