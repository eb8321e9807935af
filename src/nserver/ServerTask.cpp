/*
 * Runs a task document as a server job and hands the outcome to the caller's callback, optionally
 * under a status window. The Exec overloads narrow down to two that call ExecJob: one looks for an
 * error in the result and passes it to the handlers, the other leaves the job to its callback.
 * Each execution has its own TExecState, shared by the job's callbacks and ShowStatus, which
 * creates the window after the job has been started. The factories at the end build the root
 * element and bind it to a session.
 */
#include "nserver/ServerTask.h"

#include "lib/XMLLookup.h"
#include "nserver/AnswerErrors.h"
#include "nserver/Session.h"
#include "platform/TextCase.h"
#include "uiseam/JobStatusWindow.h"

namespace cu {
namespace {

// What one execution shares with its job's callbacks: the caller's result
// callback and, while the caller shows it, the status window.
class TExecState {
public:
    // Null before the window exists and after ShowStatus returns, so each use tests it first.
    std::shared_ptr<IStatusForm> Form;

    void Status(const TNServerJobStatus& s) {
        if (!Form)
            return;
        Form->SetInfo(s.globalTaskName);
        // A bar is shown only for more than one unit of work: amount 10 with 3 completed gives
        // maximum 10 and position 3, while amount 1 shows just the task name.
        Form->SetProgressMode(s.globalWorkAmount > 1);
        if (Form->GetProgressMode()) {
            Form->SetMax(s.globalWorkAmount);
            Form->SetPosition(s.globalCompletionStatus);
        }
    }

    // Around a result callback: the window is hidden while the result is
    // handled and shown again for a redo, closed otherwise, also on failure.
    template <class Fn> void AroundResult(bool& redo, Fn&& fn) {
        // Hidden first so that the window does not cover anything the callback shows. redo is a
        // reference and is read after fn, which lets the callback or an error handler decide what
        // Finish does.
        if (Form)
            Form->HideForm();
        try {
            fn();
        } catch (...) {
            Finish(redo);
            throw;
        }
        Finish(redo);
    }

private:
    void Finish(bool redo) {
        if (!Form)
            return;
        if (redo)
            Form->ShowForm();
        else
            Form->CloseForm();
    }
};

// Shows the status window of a background run as the flags ask; the
// reference is dropped when this returns, however it returns.
void ShowStatus(const std::shared_ptr<TExecState>& state, const INServerJobPtr& job,
                int32_t flags) {
    // A job that has already finished, as after a waiting run, gets no window.
    if (!job || !job->IsRunning() || (flags & ExecStatusWindow) == 0)
        return;
    struct DropForm {
        TExecState& State;
        ~DropForm() { State.Form.reset(); }
    } drop{*state};
    // The callback holds the state by shared pointer, so it may still arrive after this function
    // and the caller's Exec have returned.
    job->SetStatusProc([state](const TNServerJobStatus& s) { state->Status(s); });
    // The standard flags 240 are 16 + 32 + 64 + 128: a modal window with both the cancel and the
    // hide button.
    const int32_t buttons = ((flags & ExecCancelButton) ? StatusFlagCancel : 0) |
                            ((flags & ExecHideButton) ? StatusFlagHide : 0);
    state->Form = CreateStatusForm(buttons);
    if (flags & ExecModal) {
        if (state->Form->ShowFormModal() == StatusResultCancel)
            job->Cancel();
    } else {
        state->Form->ShowForm();
    }
}

} // namespace

// The session is borrowed, not owned, and must outlive the task.
TNServerTask::TNServerTask(TNServer* server, const TXMLNode& doc) : FDoc(doc), FServer(server) {}

std::string TNServerTask::GetXML() {
    return FDoc.Xml();
}

Variant TNServerTask::GetAttribute(const std::string& name) {
    return FDoc.Attribute(name);
}

void TNServerTask::SetAttribute(const std::string& name, const Variant& value) {
    FDoc.SetAttribute(name, value);
}

Variant TNServerTask::GetChildParam(const std::string& name) {
    return XMLGetChildCData(FDoc, name);
}

void TNServerTask::SetChildParam(const std::string& name, const Variant& value) {
    XMLSetChildCData(FDoc, name, value);
}

void TNServerTask::Exec(bool wait, int32_t flags, TNServerTaskResultProc resultProc,
                        INServerJobPtr& job) {
    job.reset();
    auto state = std::make_shared<TExecState>();
    // resultProc is captured by copy because a background job may call it after Exec has returned.
    auto onResult = [state, resultProc](const INServerJobPtr& j, bool& redo) {
        state->AroundResult(redo, [&] {
            INServerErrorPtr error;
            GetJobError(j, error);
            if (resultProc)
                resultProc(j, error, redo);
            // The callback sees the error first and can stop this step by asking for a redo or by
            // marking the error handled. Handle receives the same redo reference, so a handler can
            // request the repetition too.
            if (!redo && error && !error->GetHandled())
                error->Handle(j, redo, true);
        });
    };
    FServer->ExecJob(FDoc, wait, onResult, job);
    ShowStatus(state, job, flags);
}

void TNServerTask::Exec(bool wait, int32_t flags, TNServerResultDataProc resultProc,
                        INServerJobPtr& job) {
    // The named type selects the basic overload. The redo flag is dropped, so a data callback
    // cannot ask for a repetition itself, though an error handler still can.
    TNServerTaskResultProc proc = [resultProc](const INServerJobPtr& j,
                                               const INServerErrorPtr& error, bool&) {
        if (resultProc)
            resultProc(j->GetResultData(), error);
    };
    Exec(wait, flags, proc, job);
}

void TNServerTask::Exec(bool wait, int32_t flags, std::string& result) {
    // Kept on the heap and shared with the callback, since a background job may write it after
    // this function is gone. The result is what has arrived when the inner Exec returns, and is
    // empty if the callback has not run by then; after a redo the later answer replaces the
    // earlier one.
    auto text = std::make_shared<std::string>();
    TNServerResultDataProc proc = [text](const std::string& data, const INServerErrorPtr&) {
        *text = data;
    };
    INServerJobPtr job;
    Exec(wait, flags, proc, job);
    result = std::move(*text);
}

std::string TNServerTask::ExecText(bool wait, int32_t flags) {
    std::string result;
    Exec(wait, flags, result);
    return result;
}

void TNServerTask::Exec(bool wait, TNServerTaskResultProc resultProc, INServerJobPtr& job) {
    Exec(wait, ExecStandardFlags, std::move(resultProc), job);
}

void TNServerTask::Exec(bool wait, TNServerResultDataProc resultProc, INServerJobPtr& job) {
    Exec(wait, ExecStandardFlags, std::move(resultProc), job);
}

void TNServerTask::Exec(bool wait, TNServerResultDataProc resultProc) {
    // The job reference is dropped at return, so the caller cannot cancel or query the job.
    INServerJobPtr job;
    Exec(wait, std::move(resultProc), job);
}

std::string TNServerTask::ExecText() {
    return ExecText(true, ExecStandardFlags);
}

std::string TNServerTask::ResultText() {
    return ExecText();
}

TXMLNode TNServerTask::ExecXML() {
    return XMLLoadRoot(ResultText());
}

void TNServerTask::Exec(bool wait, int32_t flags, TNServerJobResultProc resultProc,
                        INServerJobPtr& job) {
    job.reset();
    auto state = std::make_shared<TExecState>();
    auto onResult = [state, resultProc](const INServerJobPtr& j, bool& redo) {
        state->AroundResult(redo, [&] {
            if (resultProc)
                resultProc(j, redo);
        });
    };
    FServer->ExecJob(FDoc, wait, onResult, job);
    ShowStatus(state, job, flags);
}

INServerTaskPtr GetNServerTaskIntf(TNServer* server, const TXMLNode& doc) {
    return std::make_shared<TNServerTask>(server, doc);
}

INServerTaskPtr GetNServerTaskIntf(const TXMLNode& doc) {
    // The default session is looked up now and kept: a later ReplaceDefaultServer does not move an
    // existing task to another session.
    return GetNServerTaskIntf(&DefaultServer(), doc);
}

INServerTaskPtr GetNServerTaskIntf(TNServer* server, int32_t procType, const std::string& name,
                                   const std::string& action) {
    TXMLNode root;
    if (procType == 1) {
        root = XMLNewRoot(UpperCaseText(name));
    } else if (procType == 2) {
        root = XMLNewRoot("REFERENCE");
        root.SetAttribute("ref_name", name);
    } else {
        throw Exception("GetNServerTaskIntf: Invalid ProcType!");
    }
    // An empty action leaves the attribute out instead of writing an empty one.
    if (!action.empty())
        root.SetAttribute("action", action);
    return GetNServerTaskIntf(server, root);
}

INServerTaskPtr GetNServerTaskIntf(int32_t procType, const std::string& name,
                                   const std::string& action) {
    return GetNServerTaskIntf(&DefaultServer(), procType, name, action);
}

} // namespace cu
