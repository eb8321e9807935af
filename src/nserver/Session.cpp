/*
 * Keeps one login session over an exchangeable transport and offers the job calls that server
 * tasks are run with. Init installs the transport, Open or OpenCert connects it and logs in, Close
 * logs out and disconnects, and Done also drops the transport. Login and logout are themselves
 * tasks sent through this same session, so the transport must be connected before the first and
 * stay so until the last. Job calls fetch the transport through Connection, which locks, because
 * pool threads make them too. The default session and the application hooks are process-wide
 * state.
 */
#include "nserver/Session.h"

#include "lib/Checksums.h"
#include "lib/DateTime.h"
#include "lib/Log.h"
#include "lib/StringUtils.h"
#include "lib/XMLLookup.h"
#include "nserver/BackgroundJob.h"
#include "nserver/JobPollPool.h"
#include "nserver/ServerTask.h"
#include "platform/TextCase.h"
#include "uiseam/MessageDialog.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace cu {
namespace {

// Guards the two hooks below. The getters return a copy, so a hook is called without the lock held
// and may itself set a hook.
std::mutex HookLock;
TReloginHook Relogin;
TCloseMainWindowHook CloseMainWindow;

// Borrowed: whoever installs a session here must put the previous one back before destroying it.
// Null selects the own session.
TNServer* Replacement = nullptr;

std::string Text64(int64_t v) {
    return std::to_string(v);
}

int64_t SessionNumber(const Variant& value) {
    int64_t n = 0;
    const std::string text = value.AsString();
    // An answer without a usable number ends the login here, inside the try block that rolls it
    // back.
    if (!TryTextToInt64(text, n))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return n;
}

INServerTaskPtr SessionTask(TNServer* server, const char* action) {
    return GetNServerTaskIntf(server, 1, "SESSIONPROVIDER", action);
}

std::string MessageOf(const std::exception& e) {
    const auto* ce = dynamic_cast<const Exception*>(&e);
    return ce ? ce->Message : std::string(e.what());
}

std::string Format2(const char* format, const std::string& a, const std::string& b) {
    std::string r = format;
    // The format must hold two placeholders, since replace raises when find fails. The second
    // search starts from the beginning again, so the first value must not contain a placeholder;
    // the callers pass a fixed word there.
    r.replace(r.find("%s"), 2, a);
    r.replace(r.find("%s"), 2, b);
    return r;
}

} // namespace

TNServer& DefaultServer() {
    // The pool is made first so that it outlives the session, whose
    // finalisation may still log out through a job.
    TNServerThreadPool::Default();
    // Local statics are destroyed in reverse order of construction, so the pool is still there
    // when this session logs out.
    static TNServer own;
    return Replacement ? *Replacement : own;
}

TNServer* ReplaceDefaultServer(TNServer* server) {
    // Returns the previous replacement, null if there was none; passing that value back later
    // restores the earlier state, also when replacements are nested.
    return std::exchange(Replacement, server);
}

TReloginHook GetReloginHook() {
    std::lock_guard<std::mutex> g(HookLock);
    return Relogin;
}

void SetReloginHook(TReloginHook hook) {
    std::lock_guard<std::mutex> g(HookLock);
    Relogin = std::move(hook);
}

TCloseMainWindowHook GetCloseMainWindowHook() {
    std::lock_guard<std::mutex> g(HookLock);
    return CloseMainWindow;
}

void SetCloseMainWindowHook(TCloseMainWindowHook hook) {
    std::lock_guard<std::mutex> g(HookLock);
    CloseMainWindow = std::move(hook);
}

TNServer::TNServer() = default;

TNServer::~TNServer() {
    try {
        // An exception leaving a destructor would end the process, so it is logged instead.
        Done();
    } catch (const std::exception& e) {
        LogException(e);
    }
}

std::string TNServer::ConnectionMode() const {
    return FIntf ? FIntf->GetConnectionMode() : std::string();
}

void TNServer::Init(INServerConnectionPtr intf) {
    // Logs out of the old session over its own transport before the new one takes its place. It
    // must stay ahead of the lock, which Done takes itself and which is not recursive.
    Done();
    std::lock_guard<std::mutex> g(FIntfLock);
    FIntf = std::move(intf);
}

void TNServer::Done() {
    // Must run before the lock is taken: the logout job reaches the transport through Connection,
    // which needs the same lock.
    Close(false);
    std::lock_guard<std::mutex> g(FIntfLock);
    FIntf.reset();
}

INServerConnectionPtr TNServer::Connection() const {
    INServerConnectionPtr intf;
    {
        std::lock_guard<std::mutex> g(FIntfLock);
        // The copied pointer keeps the transport alive for the whole call, even if Done drops the
        // member meanwhile.
        intf = FIntf;
    }
    // A job still polling after the session was done gets a failure it can
    // turn into an "exception:" answer, not a dangling transport.
    if (!intf)
        throw Exception("Server connection is not initialized");
    return intf;
}

void TNServer::CheckInit() const {
    if (!FIntf)
        throw Exception("Server connection is not initialized");
}

void TNServer::CheckActive() const {
    if (!FActive)
        throw Exception("Server connection not active");
}

void TNServer::CheckInactive() const {
    if (FActive)
        throw Exception("Server connection already active");
}

void TNServer::LoginFailed() noexcept {
    FActive = false;
    try {
        FIntf->Disconnect();
    } catch (const std::exception& e) {
        // The login's own failure is what the caller must see.
        LogException(e);
    }
}

void TNServer::Open(const std::string& userName, const std::string& password, int64_t budgetID,
                    TDateTime workDate) {
    Open(userName, password, "", budgetID, workDate);
}

void TNServer::Open(const std::string& userName, const std::string& password,
                    const std::string& newPassword, int64_t budgetID, TDateTime workDate) {
    CheckInactive();
    // The cast selects the ini overload; a bare nullptr would also fit the transport pointer.
    if (!FIntf)
        Init(static_cast<const TMemIniFile*>(nullptr));
    try {
        FIntf->Connect(userName, false);
        // Asked before the login, so that the user can still refuse to have the existing session
        // closed.
        CheckSessions(userName, "", "");
        auto task = SessionTask(this, "login");
        task->SetAttribute("LOGIN", userName);
        task->SetAttribute("PASSWORD", PasswordHash(password));
        if (!newPassword.empty())
            task->SetAttribute("NEW_PASSWORD", PasswordHash(newPassword));
        task->SetAttribute("BUDGET_ID", Text64(budgetID));
        task->SetAttribute("CURDATE", DateTimeToText(workDate));
        TXMLNode answer = task->ExecXML();
        FSessionID = SessionNumber(answer.Attribute("SESSION_ID"));
        FUserName = userName;
        FBudget_ID = budgetID;
        FWorkDate = workDate;
        FIntf->SetSessionID(FSessionID);
        // Set last: any failure above, including a refused question, reaches LoginFailed with the
        // session not yet active.
        FActive = true;
    } catch (...) {
        LoginFailed();
        throw;
    }
}

void TNServer::OpenCert(const std::string& userName, const std::string& keyPhrase,
                        const std::string& signedPhrase, const std::string& certSN,
                        const std::string& certIssuerSN, const std::string& certFingerPrint,
                        const std::string& certEncodedBlob, int64_t budgetID, TDateTime workDate) {
    CheckInactive();
    if (!FIntf)
        Init(static_cast<const TMemIniFile*>(nullptr));
    try {
        FIntf->Connect(userName, true);
        auto verify = GetNServerTaskIntf(this, 1, "PUBLIC", "verify_cert");
        verify->SetAttribute("signFormat", "0");
        verify->SetAttribute("cert", certEncodedBlob);
        // The answer text is not looked at; only an error raised by this call stops the login
        // here.
        verify->ResultText();
        // The empty login makes CheckSessions describe the session by certificate.
        CheckSessions("", certSN, certFingerPrint);
        auto task = SessionTask(this, "crtlogin");
        task->SetAttribute("LOGIN", userName);
        task->SetAttribute("KEYPHRASE", keyPhrase);
        task->SetAttribute("SIGNEDPHRASE", signedPhrase);
        task->SetAttribute("CERTSN", certSN);
        task->SetAttribute("CERTISSUERSN", certIssuerSN);
        task->SetAttribute("CERTIFICATE", certEncodedBlob);
        task->SetAttribute("BUDGET_ID", Text64(budgetID));
        task->SetAttribute("CURDATE", DateTimeToText(workDate));
        TXMLNode answer = task->ExecXML();
        FSessionID = SessionNumber(answer.Attribute("SESSION_ID"));
        // Taken from the answer, which may name the user differently from the userName passed in.
        FUserName = answer.Attribute("USER_NAME").AsString();
        FBudget_ID = budgetID;
        FWorkDate = workDate;
        FIntf->SetSessionID(FSessionID);
    } catch (...) {
        LoginFailed();
        throw;
    }
    FActive = true;
}

void TNServer::CheckSessions(const std::string& login, const std::string& certSN,
                             const std::string& certFingerPrint) {
    auto task = SessionTask(this, "check_sessions_count");
    task->SetAttribute("LOGIN", login);
    task->SetAttribute("CERTFINGERPRINT", certFingerPrint);
    TXMLNode answer = task->ExecXML();
    // Anything but "1", a missing attribute included, lets the login go on.
    if (answer.Attribute("session_already_exists").AsString() != "1")
        return;
    // The wording follows the empty login: login "ivan" gives the login text with "ivan", an empty
    // login gives the certificate text with certSN.
    const std::string kind = login.empty() ? "сертификатом" : "логином";
    const std::string who = login.empty() ? certSN : login;
    // Only an explicit "0" forbids replacing the old session; any other value leads to the
    // question below.
    if (answer.Attribute("can_overwrite_session").AsString() == "0")
        throw ENError::Plain(Format2("Для пользователя с %s '%s' уже существует открытая "
                                     "сессия. Вход в систему невозможен.",
                                     kind, who));
    if (!TDlg::Confirm(Format2("Для пользователя с %s '%s' уже существует открытая сессия, "
                               "которая будет закрыта в случае создания новой. Продолжить с "
                               "закрытием старой сессии?",
                               kind, who),
                       false))
        Abort();
}

// Does nothing on an inactive session, so Done may be called repeatedly. Every step is tried even
// if an earlier one fails, the session always ends up inactive, and the first failure is raised
// again only in raiseMode.
void TNServer::Close(bool raiseMode) {
    if (!FActive)
        return;
    // While the count is raised AcquireInteractive refuses, so a failing logout cannot win the
    // right to question the user. Both try blocks below catch everything, which guarantees the
    // matching EnableInteractive.
    DisableInteractive();
    std::exception_ptr failure;
    try {
        FIntf->BeforeClose();
        try {
            auto task = SessionTask(this, "logout");
            task->SetAttribute("SESSION_ID", Text64(FSessionID));
            task->ResultText();
        } catch (const std::exception& e) {
            WriteLog("NServer logout error: " + MessageOf(e));
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        FIntf->Disconnect();
    } catch (...) {
        // A failed logout takes precedence; the disconnect error is kept only when there was none
        // before it.
        if (!failure)
            failure = std::current_exception();
    }
    EnableInteractive();
    FActive = false;
    if (failure && raiseMode)
        std::rethrow_exception(failure);
}

void TNServer::OpenNoBody() {
    // Compared without case, so a session opened as "Nobody" is kept instead of being logged in
    // again.
    if (FActive && LowerCaseText(FUserName) == "nobody")
        return;
    Close(false);
    // The work date is today without the time: a Now() of 45000.75 becomes 45000.
    Open("nobody", "", 0, std::floor(Now()));
}

bool TNServer::AcquireInteractive() {
    // The first caller raises the count from 0 to 1 and gets true; a second one gets false until
    // EnableInteractive brings it back to 0. Only a caller that got true may call
    // EnableInteractive for it.
    if (FInteractiveLockCount != 0)
        return false;
    DisableInteractive();
    return true;
}

void TNServer::ProcessJob(const std::string& task, std::string& data) {
    // Cleared first, so a failing call leaves no earlier answer behind in data.
    data.clear();
    data = Connection()->ProcessJob(task, FClientCompression);
}

int32_t TNServer::StartJob(const std::string& task) {
    return Connection()->StartJob(task);
}

bool TNServer::CancelJob(int32_t jobID) {
    return Connection()->CancelJob(jobID);
}

void TNServer::GetJobStatus(int32_t jobID, TNServerJobStatus& data) {
    data = TNServerJobStatus();
    const Variant v = Connection()->GetJobStatus(jobID);
    // The transport answers in one of two forms: XML text with a "status" element, or an array of
    // six values read by position.
    if (v.IsString()) {
        TXMLNode status = XMLGetChild(XMLLoadRoot(v.AsString()), "status");
        data.globalWorkAmount = XMLAttr(status, "global_work_amount").AsInt32();
        data.globalCompletionStatus = XMLAttr(status, "global_completion_status").AsInt32();
        data.globalTaskName = XMLAttr(status, "global_task_name").AsString();
        data.localWorkAmount = XMLAttr(status, "local_work_amount").AsInt32();
        data.localCompletionStatus = XMLAttr(status, "local_completion_status").AsInt32();
        data.localTaskName = XMLAttr(status, "local_task_name").AsString();
        return;
    }
    // The array 10, 3, "Load", 1, 0, "" means 3 of 10 units done globally, the figures a status
    // window shows as position and maximum.
    const TVariantArray& a = v.AsArray();
    data.globalWorkAmount = a.At(0).AsInt32();
    data.globalCompletionStatus = a.At(1).AsInt32();
    data.globalTaskName = a.At(2).AsString();
    data.localWorkAmount = a.At(3).AsInt32();
    data.localCompletionStatus = a.At(4).AsInt32();
    data.localTaskName = a.At(5).AsString();
}

void TNServer::FetchJob(int32_t jobID, std::string& data) {
    data.clear();
    data = Connection()->FetchJob(jobID);
}

void TNServer::ExecJob(const TXMLNode& doc, bool wait, TNServerJobResultProc resultProc,
                       INServerJobPtr& job) {
    // Stored in the caller's reference before Run, so the job is already reachable there while the
    // result callback runs.
    job = TNServerJob::Create(this, doc, 1);
    job->Run(wait, std::move(resultProc));
}

} // namespace cu
