/*
 * Decides what happens after a server error: which reaction runs, whether the user is asked and
 * whether the operation is repeated. Handle looks up the reaction for the error's code in a
 * registry shared by the process, runs it, and falls back to the default reaction while the error
 * is still unhandled. Reactions report through two channels: `redo` asks for a repeat, and
 * SetHandled stops further reactions.
 */
#include "nserver/ErrorReactions.h"

#include "lib/DeveloperMode.h"
#include "nserver/ServerErrorDialog.h"
#include "nserver/Session.h"
#include "uiseam/MessageDialog.h"

#include <map>
#include <mutex>
#include <optional>

namespace cu {
namespace {

// Filled before any task runs and only read afterwards; the lock keeps
// registrations from other threads safe all the same.
struct TRegistry {
    std::mutex Lock;
    // Has no value at design time; registrations are then ignored and Handle goes straight to the
    // default reaction.
    std::optional<std::map<int64_t, TNServerResultHandlerProc>> Table;
    TNServerResultHandlerProc Default;

    // The standard reactions, in their order: default, code 8, E_ABORT.
    TRegistry() {
        if (!IsDesignTime())
            Table.emplace();
        Default = DefaultErrorReaction;
        Add(8, ReloginReaction);
        // The int32_t constant is negative and widens to the key -2147467260. Registering the
        // positive 2147500036 would make a different entry.
        Add(E_ABORT_CODE, ReconnectReaction);
    }

    // Does not lock: the constructor runs before the registry can be shared, and RegisterHandler
    // already holds the lock.
    void Add(int64_t code, TNServerResultHandlerProc handler) {
        if (!Table)
            return;
        if (!Table->emplace(code, std::move(handler)).second)
            throw Exception("Duplicates not allowed: an error handler for code " +
                            std::to_string(code) + " is already registered");
    }
};

TRegistry& Registry() {
    static TRegistry r;
    return r;
}

// Holds the session's interactive lock for one question.
class TInteractiveGuard {
public:
    // Only releases. Create it after AcquireInteractive has returned true, or it would give up a
    // lock that was not obtained.
    explicit TInteractiveGuard(TNServer& server) : FServer(server) {}
    ~TInteractiveGuard() { FServer.EnableInteractive(); }
    TInteractiveGuard(const TInteractiveGuard&) = delete;
    TInteractiveGuard& operator=(const TInteractiveGuard&) = delete;

private:
    TNServer& FServer;
};

} // namespace

void TNServerErrorHandlers::RegisterHandler(int64_t code, TNServerResultHandlerProc handler) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Add(code, std::move(handler));
}

void TNServerErrorHandlers::Handle(const INServerJobPtr& job, const INServerErrorPtr& error,
                                   bool& redo) {
    redo = false;
    TRegistry& r = Registry();
    // Copied under the lock and called after it is released, since a reaction may wait on a dialog
    // or use the registry itself, and the mutex is not recursive.
    TNServerResultHandlerProc specific, fallback;
    {
        std::lock_guard<std::mutex> g(r.Lock);
        if (r.Table) {
            auto it = r.Table->find(static_cast<int64_t>(error->GetCode()));
            if (it != r.Table->end())
                specific = it->second;
        }
        fallback = r.Default;
    }
    if (specific)
        specific(job, error, redo);
    // Also reached when the specific reaction returned early, for example because the interactive
    // lock was not available.
    if (!error->GetHandled() && fallback)
        fallback(job, error, redo);
}

TNServerResultHandlerProc GetDefaultErrorHandler() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    return r.Default;
}

void SetDefaultErrorHandler(TNServerResultHandlerProc handler) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Default = std::move(handler);
}

// An error that cannot be ignored stays unhandled and `redo` is left as it was, so the caller
// still has to deal with it.
void DefaultErrorReaction(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo) {
    if (!error->GetIgnorable())
        return;
    const int32_t answer = ShowErrorDlg(*error);
    if (answer != ErrorDlgNo) {
        error->AssignIgnoreParams(job, answer == ErrorDlgYesToAll);
        redo = true;
    }
    // "Нет" too: the operation then ends without a second message.
    error->SetHandled(true);
}

// Repeats the operation only when the relogin hook returns true. With no hook, or after a refused
// login, the main window's close hook is called if there is one; the error counts as handled in
// both cases.
void ReloginReaction(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo) {
    TNServer* server = job->GetServer();
    if (!server || !server->AcquireInteractive())
        return;
    TInteractiveGuard guard(*server);
    auto hook = GetReloginHook();
    if (hook && hook())
        redo = true;
    else if (auto close = GetCloseMainWindowHook())
        close();
    error->SetHandled(true);
}

// Needs an active server besides the interactive lock. Answering no still marks the error handled,
// so the default reaction does not follow with a second dialog.
void ReconnectReaction(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo) {
    TNServer* server = job->GetServer();
    if (!server || !server->Active() || !server->AcquireInteractive())
        return;
    TInteractiveGuard guard(*server);
    if (TDlg::Confirm(ReconnectQuestion, false))
        redo = true;
    error->SetHandled(true);
}

} // namespace cu
