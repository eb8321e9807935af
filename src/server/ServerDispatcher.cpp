/*
 * Answers one call of the wire protocol. A dispatcher is built per call: the constructor resolves
 * the session to a user, Run picks the handler by method name, and the handler fills the outcome
 * with the answer text, the zip wish and what the log shows. Handlers report failure by throwing
 * ETaskError, which Run turns into an error text. Tasks either run on the calling thread or go to
 * the shared job table, from which later calls with the same session poll, fetch or cancel them.
 */
#include "server/ServerDispatcher.h"

#include "server/ServerAnswers.h"
#include "server/ServerTasks.h"

#include <pugixml.hpp>

#include <chrono>

namespace cu {
namespace {

class TDispatcher {
public:
    TDispatcher(TServerContext& ctx, const std::string& sessionId) : FCtx(ctx) {
        // Text that is not a number counts as session 0, which stands for no session and is not
        // looked up. An unknown session keeps its number but leaves the user empty, and the user
        // is what RequireSession tests.
        FCaller.Session = ParseInt<int64_t>(sessionId).value_or(0);
        if (FCaller.Session != 0)
            if (auto user = ctx.Sessions.UserOf(FCaller.Session))
                FCaller.User = *user;
        FOut.User = FCaller.User;
    }

    TOutcome Run(const std::string& method, const TFields& fields) {
        // The label is set before anything can throw, so a failed or unknown call is logged under
        // its method too.
        FOut.Label = method;
        try {
            if (method == "job_process")
                Process(Field(fields, "task"));
            else if (method == "job_start")
                Start(Field(fields, "task"));
            else if (method == "job_get_status")
                Status(JobId(fields));
            else if (method == "job_fetch")
                Fetch(JobId(fields));
            else if (method == "job_cancel")
                Cancel(JobId(fields));
            else if (method == "get_metadata")
                Metadata(Field(fields, "provider_name"));
            else
                throw ETaskError(secNotSupported, "Неизвестный метод: \"" + method + "\".");
        } catch (const ETaskError& e) {
            // Only the text is replaced. A label, user or zip wish set before the throw stays in
            // the outcome.
            FOut.Text = AnswerOf(e);
        }
        // The outcome is moved out, so a dispatcher serves a single Run.
        return std::move(FOut);
    }

private:
    void RequireSession() {
        if (FCaller.User.empty())
            throw ETaskError(secSessionInvalid,
                             "Сессия не найдена или истекла. Войдите в систему заново.");
    }

    static int32_t JobId(const TFields& fields) {
        // This runs while the handler's argument is evaluated, ahead of its session check, so a
        // malformed number is reported as such even to a caller without a session.
        const auto id = ParseInt<int32_t>(Field(fields, "job_id"));
        if (!id)
            throw ETaskError(secBadRequest,
                             "Неверный номер задания: \"" + Field(fields, "job_id") + "\".");
        return *id;
    }

    TTaskDoc Task(const std::string& text) {
        TTaskDoc task = ParseTask(text);
        FOut.Label += " " + task.Label();
        // A login is the one task allowed without a session. It has no user yet, so the outcome
        // takes the name being logged in, whether or not the login then succeeds.
        if (IsLoginTask(task))
            FOut.User = task.Root.attribute("LOGIN").value();
        else
            RequireSession();
        return task;
    }

    int32_t StartJob(const TTaskDoc& task) {
        // The job can outlive this dispatcher, so the lambda must not capture this, which naming
        // FCtx inside it would do. It holds a reference to the shared context and its own copies
        // of the task and the caller.
        TServerContext& ctx = FCtx;
        return FCtx.Jobs.Start(
            FCaller.Session, task.Label(), task.Zip,
            [&ctx, task, caller = FCaller] { return RunTask(ctx, task, caller); });
    }

    void Process(const std::string& text) {
        const TTaskDoc task = Task(text);
        // Set before the task runs, so that an error answer carries the zip wish as well.
        FOut.Zip = task.Zip;
        const int after = FCtx.Options.JobAfterMs;
        // A negative delay turns background jobs off. Logins run here in either case, since their
        // caller may have no session that could own a job.
        if (after < 0 || IsLoginTask(task)) {
            FOut.Text = RunTask(FCtx, task, FCaller);
            return;
        }
        const int32_t id = StartJob(task);
        // With a delay of 200, a task done after 50 ms is answered directly and leaves the job
        // table. One that takes 5 seconds is answered with "job started:" and its number, and goes
        // on running. With 0 there is no wait at all.
        if (after > 0)
            if (auto answer =
                    FCtx.Jobs.TakeWithin(FCaller.Session, id, std::chrono::milliseconds(after))) {
                FOut.Text = std::move(*answer);
                return;
            }
        FOut.Text = "job started:" + std::to_string(id);
    }

    void Start(const std::string& text) {
        const TTaskDoc task = Task(text);
        // Task() lets a login through without a session, but a job needs an owner, so a login
        // started this way requires an existing session.
        RequireSession();
        pugi::xml_document doc;
        auto root = doc.append_child("JOB");
        root.append_attribute("job_id") = StartJob(task);
        FOut.Text = XmlText(root);
    }

    void Status(int32_t id) {
        RequireSession();
        const auto s = FCtx.Jobs.Status(FCaller.Session, id);
        // The true selects the flat YUL form of the error instead of the ERROR element.
        if (!s)
            throw ETaskError(secNotFound, "Задание " + std::to_string(id) + " не найдено.", true);
        pugi::xml_document doc;
        auto root = doc.append_child("JOB");
        root.append_attribute("job_id") = id;
        auto st = root.append_child("status");
        st.append_attribute("global_work_amount") = s->GlobalWorkAmount;
        st.append_attribute("global_completion_status") = s->GlobalCompletionStatus;
        st.append_attribute("global_task_name") = s->GlobalTaskName.c_str();
        st.append_attribute("local_work_amount") = s->LocalWorkAmount;
        st.append_attribute("local_completion_status") = s->LocalCompletionStatus;
        st.append_attribute("local_task_name") = s->LocalTaskName.c_str();
        FOut.Text = XmlText(root);
    }

    void Fetch(int32_t id) {
        RequireSession();
        // The zip wish was stored when the job started, as this request carries no task to read it
        // from.
        auto [text, zip] = FCtx.Jobs.Fetch(FCaller.Session, id);
        FOut.Text = std::move(text);
        FOut.Zip = zip;
    }

    void Cancel(int32_t id) {
        RequireSession();
        pugi::xml_document doc;
        auto root = doc.append_child("JOB");
        root.append_attribute("job_id") = id;
        // A job that is unknown, owned by another session or already done gives "0" and not an
        // error.
        root.append_attribute("ok") = FCtx.Jobs.Cancel(FCaller.Session, id) ? "1" : "0";
        FOut.Text = XmlText(root);
    }

    void Metadata(const std::string& provider) {
        RequireSession();
        FOut.Text = MetadataAnswer(provider);
    }

    TServerContext& FCtx;
    TCaller FCaller;
    TOutcome FOut;
};

} // namespace

TOutcome DispatchCall(TServerContext& ctx, const std::string& sessionId, const std::string& method,
                      const TFields& fields) {
    return TDispatcher(ctx, sessionId).Run(method, fields);
}

} // namespace cu
