#pragma once

// A scripted server behind INServerConnection and scripted dialogs, for the
// session-layer tests.

#include "lib/XMLLookup.h"
#include "nserver/SessionInterfaces.h"
#include "uiseam/ErrorDialog.h"
#include "uiseam/JobStatusWindow.h"
#include "uiseam/MessageDialog.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace cu::test {

// One answer of the script: a text, or a failure raised by the transport.
struct TAnswer {
    std::string Text;
    int32_t FailCode = 0; // non-zero: raise ENError with this code
    std::string FailMessage = "scripted failure";

    static TAnswer Fail(int32_t code, std::string message = "scripted failure") {
        return {"", code, std::move(message)};
    }
};

class TScriptTransport : public INServerConnection {
public:
    // Answers of ProcessJob by "ROOT/action" (the last one repeats).
    void Answer(const std::string& key, std::vector<TAnswer> answers);
    // Job `id` reports `total` work and finishes after `steps` status calls;
    // FetchJob then gives `result`.
    void Job(int32_t id, int32_t steps, int32_t total, std::string result);
    // The next status request of any job fails with this code.
    void FailStatusOnce(int32_t code);
    // Status in the array form instead of XML text.
    bool ArrayStatus = false;
    Variant Metadata;

    std::vector<std::string> Calls(); // "Connect nobody 0", "ProcessJob SESSIONPROVIDER/login", ...
    std::vector<std::string> Tasks(); // XML of every ProcessJob task, in order
    TXMLNode LastTask(const std::string& key); // root of the last task sent for key

    std::string GetConnectionMode() override { return "TEST"; }
    void Connect(const std::string& userName, bool certLogin) override;
    void Disconnect() override;
    void SetSessionID(int64_t sessionID) override;
    void BeforeClose() override;
    std::string ProcessJob(const std::string& task, bool compress) override;
    int32_t StartJob(const std::string& task) override;
    bool CancelJob(int32_t jobID) override;
    Variant GetJobStatus(int32_t jobID) override;
    std::string FetchJob(int32_t jobID) override;
    Variant GetMetadata(const std::string& providerName) override;

    int64_t SessionID();

private:
    struct TJob {
        int32_t Steps, Total, Calls = 0;
        std::string Result;
    };
    void Record(const std::string& call);
    static std::string Apply(const TAnswer& a);

    std::mutex FLock;
    std::map<std::string, std::deque<TAnswer>> FAnswers;
    std::map<int32_t, TJob> FJobs;
    int32_t FFailStatus = 0;
    std::vector<std::string> FCalls, FTasks;
    int64_t FSessionID = 0;
};

// Dialog answers from queues; every shown text is recorded.
class TScriptDialogs : public IMsgDlgView, public INErrorDlgView {
public:
    std::deque<int32_t> MsgAnswers;   // results of MessageDlg / ShowMsgDlg questions
    std::deque<int32_t> ErrorAnswers; // results of the error dialog
    std::vector<std::string> Shown;   // "warning:<text>", "confirm:<text>", "error:<msg>", ...

    int32_t ShowMsgDlg(TMsgDlgType type, const std::string& msg, const std::string& info,
                       TMsgDlgButtons buttons) override;
    int32_t MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) override;
    int32_t ShowOne(const TNErrorDlgError& error) override;
    int32_t ShowList(const std::vector<TNErrorDlgError>& errors) override;

    // Installs this object in the user-interface slots.
    static std::shared_ptr<TScriptDialogs> Install();
};

// Status windows that record what they were told; a modal one serves the
// main-thread loop until it is closed.
class TScriptStatusForms : public IStatusFormFactory {
public:
    struct TForm : IStatusForm {
        std::vector<std::string> Log; // "info:...", "max:10", "pos:3", "show", "close", ...
        std::string Caption, Info;
        bool Progress = true;
        int32_t Max = 100, Position = 0, Result = 0;
        bool Modal = false;
        int32_t Answer = 0;
        std::string GetCaption() override { return Caption; }
        void SetCaption(const std::string& v) override { Caption = v; }
        std::string GetInfo() override { return Info; }
        void SetInfo(const std::string& v) override;
        bool GetProgressMode() override { return Progress; }
        void SetProgressMode(bool v) override { Progress = v; }
        int32_t GetMax() override { return Max; }
        void SetMax(int32_t v) override;
        int32_t GetPosition() override { return Position; }
        void SetPosition(int32_t v) override;
        int32_t ShowFormModal() override;
        void ShowForm() override { Log.push_back("show"); }
        void HideForm() override { Log.push_back("hide"); }
        void CloseForm() override;
        void setModal() override {}
        void unsetModal() override {}
    };
    std::vector<std::shared_ptr<TForm>> Forms;
    int32_t ModalAnswer = 0; // non-zero: the user's button in every modal window
    std::vector<int32_t> Flags;
    std::function<void()> OnCreate;
    std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) override;
    static std::shared_ptr<TScriptStatusForms> Install();
};

// "exception:"/"error:" error XML as the server writes it.
std::string ErrorXml(int32_t code, const std::string& message, bool ignorable = false,
                     const std::vector<std::pair<std::string, std::string>>& ignoreParams = {});

} // namespace cu::test
