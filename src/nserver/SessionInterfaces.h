#pragma once

#include "lib/Variant.h"
#include "lib/XMLNode.h"
#include "nserver/ServerException.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cu {

class TNServer;
class INServerJob;
class INServerError;
using INServerJobPtr = std::shared_ptr<INServerJob>;
using INServerErrorPtr = std::shared_ptr<INServerError>;

// Progress of one server job as the server reports it.
struct TNServerJobStatus {
    int32_t globalWorkAmount = 0;
    int32_t globalCompletionStatus = 0;
    std::string globalTaskName;
    int32_t localWorkAmount = 0;
    int32_t localCompletionStatus = 0;
    std::string localTaskName;

    // The only test the job runner applies: 0 of 0 is finished.
    bool Finished() const { return globalCompletionStatus >= globalWorkAmount; }
    bool operator==(const TNServerJobStatus&) const = default;
};

// Callbacks may capture state and outlive the call that made them.
using TNServerJobStatusProc = std::function<void(const TNServerJobStatus& status)>;
using TNServerJobResultProc = std::function<void(const INServerJobPtr& job, bool& redo)>;
using TNServerTaskResultProc =
    std::function<void(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo)>;
using TNServerResultDataProc =
    std::function<void(const std::string& result, const INServerErrorPtr& error)>;
using TNServerResultHandlerProc =
    std::function<void(const INServerJobPtr& job, const INServerErrorPtr& error, bool& redo)>;

// What every transport offers the session. Failures are raised; a lost
// server is an ENError with code E_ABORT_CODE.
class INServerConnection {
public:
    virtual ~INServerConnection() = default;
    // "HTTP" or "CORBA".
    virtual std::string GetConnectionMode() = 0;
    virtual void Connect(const std::string& userName, bool certLogin) = 0;
    // Succeeds when not connected; forgets the session number.
    virtual void Disconnect() = 0;
    virtual void SetSessionID(int64_t sessionID) = 0;
    virtual void BeforeClose() = 0;
    // A result document, an error text ("error:", "exception:", "YUL-") or a
    // job-start notice "job started:<n>". The answer is always expanded.
    virtual std::string ProcessJob(const std::string& task, bool compress) = 0;
    virtual int32_t StartJob(const std::string& task) = 0;
    virtual bool CancelJob(int32_t jobID) = 0;
    // XML text with a "status" child, or an array of six values.
    virtual Variant GetJobStatus(int32_t jobID) = 0;
    virtual std::string FetchJob(int32_t jobID) = 0;
    // XML text or the array form.
    virtual Variant GetMetadata(const std::string& providerName) = 0;
};
using INServerConnectionPtr = std::shared_ptr<INServerConnection>;

// One server job: a task document sent once or several times, with its last
// answer.
class INServerJob {
public:
    virtual ~INServerJob() = default;
    virtual TNServer* GetServer() = 0;
    virtual TXMLNode GetTaskDoc() = 0;
    virtual void SetTaskDoc(const TXMLNode& doc) = 0;
    virtual bool IsRunning() = 0;
    virtual std::string GetResultData() = 0;
    virtual void SetResultData(std::string data) = 0;
    virtual TNServerJobStatusProc GetStatusProc() = 0;
    virtual void SetStatusProc(TNServerJobStatusProc proc) = 0;
    virtual std::vector<INServerErrorPtr>& GetErrorList() = 0;
    virtual void Run(bool wait, TNServerJobResultProc resultProc) = 0;
    virtual void Wait() = 0;
    virtual void Cancel() = 0;
    virtual int32_t GetJobID() = 0;
};

// One error reported by the server or raised while talking to it.
class INServerError {
public:
    virtual ~INServerError() = default;
    // "error:", "exception:" or "YUL-".
    virtual std::string GetSourceType() = 0;
    virtual std::string GetSourceData() = 0;
    virtual std::string GetMessage() = 0;
    virtual std::string GetExInfo() = 0;
    virtual std::string GetParams() = 0;
    virtual int32_t GetCode() = 0;
    virtual bool GetIgnorable() = 0;
    virtual bool HasIgnoreParams() = 0;
    virtual int32_t GetIgnoreParamCount() = 0;
    virtual std::string GetIgnoreParamCode(int32_t index) = 0;
    virtual std::string GetIgnoreParamValue(int32_t index) = 0;
    // The server's error XML when the error came as "error:", else empty.
    virtual std::string GetErrorXML() = 0;
    virtual bool GetHandled() = 0;
    virtual void SetHandled(bool value) = 0;
    virtual void AssignIgnoreParams(const INServerJobPtr& job, bool codeOnly) = 0;
    virtual ENError CreateException() = 0;
    [[noreturn]] virtual void RaiseException() = 0;
    [[noreturn]] virtual void RaiseOrAbort() = 0;
    // Nothing for an empty pointer; raises it when unhandled, else empties it
    // and ends the operation silently.
    virtual void ReraiseOrAbort(std::exception_ptr& e) = 0;
    virtual void Handle(const INServerJobPtr& job, bool& redo, bool raise) = 0;
};

} // namespace cu
