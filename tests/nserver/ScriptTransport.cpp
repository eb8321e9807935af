/*
 * Plays the server, the dialogs and the status windows from prepared answers, and logs what the
 * tested code asked of them. Tests store answers by task key and jobs by id; a transport call is
 * logged first and then served from those tables. One mutex guards the tables, the logs and the
 * session number, so background polling and the test thread can use the transport together.
 * Dialogs and windows have no lock of their own. A modal window without a prepared answer runs the
 * main loop until something gives it a result.
 */
#include "nserver/ScriptTransport.h"

#include "platform/MainLoop.h"

#include "uiseam/UiSlot.h"
#include <ranges>
#include <utility>

namespace cu::test {

void TScriptTransport::Answer(const std::string& key, std::vector<TAnswer> answers) {
    std::lock_guard<std::mutex> g(FLock);
    // Replaces the whole queue of the key, so unused answers of an earlier script are dropped. An
    // empty vector brings back the default answer of ProcessJob.
    FAnswers[key] = std::deque<TAnswer>(answers.begin(), answers.end());
}

void TScriptTransport::Job(int32_t id, int32_t steps, int32_t total, std::string result) {
    std::lock_guard<std::mutex> g(FLock);
    // Registering an id again restarts its count of status calls at 0, which lets a test see the
    // same step twice.
    FJobs[id] = TJob{steps, total, 0, std::move(result)};
}

void TScriptTransport::FailStatusOnce(int32_t code) {
    std::lock_guard<std::mutex> g(FLock);
    // Holds one pending failure: a second call before the next poll overwrites the first, and 0
    // cancels it.
    FFailStatus = code;
}

void TScriptTransport::Record(const std::string& call) {
    // Takes the lock itself, and std::mutex is not recursive, so callers must record before they
    // lock FLock; the other order would deadlock.
    std::lock_guard<std::mutex> g(FLock);
    FCalls.push_back(call);
}

std::string TScriptTransport::Apply(const TAnswer& a) {
    if (a.FailCode != 0)
        throw ENError(a.FailMessage, a.FailCode);
    return a.Text;
}

std::vector<std::string> TScriptTransport::Calls() {
    std::lock_guard<std::mutex> g(FLock);
    // The copy is made under the lock, so a test can walk it while another thread still adds
    // calls.
    return FCalls;
}

std::vector<std::string> TScriptTransport::Tasks() {
    std::lock_guard<std::mutex> g(FLock);
    return FTasks;
}

TXMLNode TScriptTransport::LastTask(const std::string& key) {
    // The copied list is an rvalue, so the reverse view owns it and it lives through the loop.
    // Walking from the back makes the first match the latest task; without a match the result is
    // an empty node.
    for (const std::string& t : [&] { return Tasks(); }() | std::views::reverse) {
        TXMLNode root = XMLLoadRoot(t);
        // Must build the key just as ProcessJob does: a SESSIONPROVIDER element with action
        // "login" gives "SESSIONPROVIDER/login".
        if (root.NodeName() + "/" + root.Attribute("action").AsString() == key)
            return root;
    }
    return {};
}

int64_t TScriptTransport::SessionID() {
    std::lock_guard<std::mutex> g(FLock);
    return FSessionID;
}

void TScriptTransport::Connect(const std::string& userName, bool certLogin) {
    Record("Connect " + userName + " " + (certLogin ? "1" : "0"));
}

void TScriptTransport::Disconnect() {
    Record("Disconnect");
    std::lock_guard<std::mutex> g(FLock);
    FSessionID = 0;
}

void TScriptTransport::SetSessionID(int64_t sessionID) {
    Record("SetSessionID " + std::to_string(sessionID));
    std::lock_guard<std::mutex> g(FLock);
    FSessionID = sessionID;
}

void TScriptTransport::BeforeClose() {
    Record("BeforeClose");
}

std::string TScriptTransport::ProcessJob(const std::string& task, bool) {
    TXMLNode root = XMLLoadRoot(task);
    const std::string key = root.NodeName() + "/" + root.Attribute("action").AsString();
    // Logged before the answer is looked up, so tasks that fail or have no script still show in
    // the call list.
    Record("ProcessJob " + key);
    TAnswer a;
    {
        std::lock_guard<std::mutex> g(FLock);
        FTasks.push_back(task);
        auto it = FAnswers.find(key);
        // A task nobody scripted succeeds with an empty result, so a test scripts just the answers
        // it cares about.
        if (it == FAnswers.end() || it->second.empty())
            return "<RESULT/>";
        a = it->second.front();
        // The front was copied above because pop_front destroys it. With answers A and B, three
        // calls give A, B, B.
        if (it->second.size() > 1)
            it->second.pop_front();
    }
    return Apply(a);
}

int32_t TScriptTransport::StartJob(const std::string&) {
    Record("StartJob");
    // Keeps neither the task nor a new job; ids that can be polled come from Job().
    return -1;
}

bool TScriptTransport::CancelJob(int32_t jobID) {
    Record("CancelJob " + std::to_string(jobID));
    return true;
}

Variant TScriptTransport::GetJobStatus(int32_t jobID) {
    Record("GetJobStatus " + std::to_string(jobID));
    int32_t done, total;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The exchange clears the code as it reads it, so a single poll fails. The throw comes
        // before the count, so a failed poll uses up no step.
        if (int32_t code = std::exchange(FFailStatus, 0))
            throw ENError("Нет соединения с сервером приложений.", code);
        // An id that was not registered throws std::out_of_range here instead of creating an empty
        // job.
        TJob& j = FJobs.at(jobID);
        ++j.Calls;
        total = j.Total;
        // With Steps 3 and Total 10 the polls report 2, 5 and 10: 10*1/4, 10*2/4, then the full
        // total. Dividing by Steps + 1 keeps a positive total from being reached early.
        done = j.Calls >= j.Steps ? j.Total : (j.Total * j.Calls) / (j.Steps + 1);
    }
    const std::string name = "step " + std::to_string(done);
    // Both forms must carry the same six values, since a test compares the statuses read from
    // them.
    if (ArrayStatus)
        return VarArrayOf({total, done, name, int32_t(1), int32_t(0), "local"});
    return "<JOB><status global_work_amount=\"" + std::to_string(total) +
           "\" global_completion_status=\"" + std::to_string(done) + "\" global_task_name=\"" +
           name +
           "\" local_work_amount=\"1\" local_completion_status=\"0\" "
           "local_task_name=\"local\"/></JOB>";
}

std::string TScriptTransport::FetchJob(int32_t jobID) {
    Record("FetchJob " + std::to_string(jobID));
    std::lock_guard<std::mutex> g(FLock);
    // Gives the result even if the job was not polled to its end.
    return FJobs.at(jobID).Result;
}

Variant TScriptTransport::GetMetadata(const std::string& providerName) {
    Record("GetMetadata " + providerName);
    return Metadata;
}

// ---- dialogs ---------------------------------------------------------------

namespace {

int32_t Next(std::deque<int32_t>& answers, int32_t def) {
    // An empty queue means the test expects no particular choice, and the dialog's default is
    // used.
    if (answers.empty())
        return def;
    const int32_t r = answers.front();
    answers.pop_front();
    return r;
}

const char* Kind(TMsgDlgType t) {
    switch (t) {
    case TMsgDlgType::mtWarning:
        return "warning";
    case TMsgDlgType::mtError:
        return "error";
    case TMsgDlgType::mtInformation:
        return "info";
    case TMsgDlgType::mtConfirmation:
        return "confirm";
    default:
        return "custom";
    }
}

} // namespace

int32_t TScriptDialogs::ShowMsgDlg(TMsgDlgType type, const std::string& msg,
                                   const std::string& info, TMsgDlgButtons) {
    // The info part follows a bar, as in "warning:text|info", and the bar is left out when info is
    // empty.
    Shown.push_back(std::string(Kind(type)) + ":" + msg + (info.empty() ? "" : "|" + info));
    return Next(MsgAnswers, mrOk);
}

int32_t TScriptDialogs::MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons) {
    Shown.push_back(std::string(Kind(type)) + ":" + msg);
    return Next(MsgAnswers, mrOk);
}

int32_t TScriptDialogs::ShowOne(const TNErrorDlgError& error) {
    Shown.push_back("errordlg:" + error.Message);
    return Next(ErrorAnswers, ErrorDlgNo);
}

int32_t TScriptDialogs::ShowList(const std::vector<TNErrorDlgError>& errors) {
    for (const auto& e : errors)
        Shown.push_back("errordlg:" + e.Message);
    // The whole list takes one answer, however many errors were recorded above.
    return Next(ErrorAnswers, ErrorDlgNo);
}

std::shared_ptr<TScriptDialogs> TScriptDialogs::Install() {
    auto d = std::make_shared<TScriptDialogs>();
    // One object fills both slots, so messages and error dialogs land in the same Shown list in
    // the order they appeared.
    UiSlot<IMsgDlgView>::Install(d);
    UiSlot<INErrorDlgView>::Install(d);
    return d;
}

void TScriptStatusForms::TForm::SetInfo(const std::string& v) {
    Info = v;
    Log.push_back("info:" + v);
}

void TScriptStatusForms::TForm::SetMax(int32_t v) {
    Max = v;
    Log.push_back("max:" + std::to_string(v));
}

void TScriptStatusForms::TForm::SetPosition(int32_t v) {
    Position = v;
    Log.push_back("pos:" + std::to_string(v));
}

int32_t TScriptStatusForms::TForm::ShowFormModal() {
    Log.push_back("modal");
    // A prepared answer acts as the user's button, and the loop is not entered.
    if (Answer != 0)
        return Answer;
    Modal = true;
    // run() may return because of some other quit, so the result is checked again before the
    // window counts as closed.
    while (Result == 0)
        MainLoop().run();
    Modal = false;
    return Result;
}

void TScriptStatusForms::TForm::CloseForm() {
    Log.push_back("close");
    // Just a window waiting in ShowFormModal gets the closed result. Otherwise a result already
    // chosen would be lost, or a loop run by someone else would be stopped.
    if (Modal && Result == 0) {
        Result = StatusResultClosed;
        MainLoop().quit();
    }
}

std::shared_ptr<IStatusForm> TScriptStatusForms::CreateStatusForm(int32_t flags) {
    Flags.push_back(flags);
    Forms.push_back(std::make_shared<TForm>());
    // Copied at creation, so a later change of ModalAnswer affects new windows only. The form is
    // already in Forms when OnCreate runs, so the hook can reach it.
    Forms.back()->Answer = ModalAnswer;
    if (OnCreate)
        OnCreate();
    return Forms.back();
}

std::shared_ptr<TScriptStatusForms> TScriptStatusForms::Install() {
    auto f = std::make_shared<TScriptStatusForms>();
    UiSlot<IStatusFormFactory>::Install(f);
    return f;
}

std::string ErrorXml(int32_t code, const std::string& message, bool ignorable,
                     const std::vector<std::pair<std::string, std::string>>& ignoreParams) {
    std::string x = "<ERROR code=\"" + std::to_string(code) + "\"><MESSAGE><![CDATA[" + message +
                    "]]></MESSAGE>";
    // An ignorable error without pairs still gets the empty outer element. The message enters
    // CDATA as it stands, so it must not contain "]]>".
    if (ignorable) {
        x += "<IGNORE_PARAMS>";
        for (const auto& [c, p] : ignoreParams)
            x += "<IGNORE_PARAMS CODE=\"" + c + "\" PARAM=\"" + p + "\"/>";
        x += "</IGNORE_PARAMS>";
    }
    return x + "</ERROR>";
}

} // namespace cu::test
