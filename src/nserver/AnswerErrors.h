#pragma once

#include "nserver/SessionInterfaces.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace cu {

// An error found in a server answer or made from a failure of the client.
class TNServerErrorIntf : public INServerError,
                          public std::enable_shared_from_this<TNServerErrorIntf> {
public:
    TNServerErrorIntf(std::string sourceType, std::string sourceData, std::string message,
                      int32_t code);
    // From "error:" or "exception:" followed by error XML.
    static std::shared_ptr<TNServerErrorIntf> CreateFromXML(const std::string& source);

    std::string GetSourceType() override { return FSourceType; }
    std::string GetSourceData() override { return FSourceData; }
    std::string GetMessage() override { return FMessage; }
    std::string GetExInfo() override { return FExInfo; }
    std::string GetParams() override { return FParams; }
    int32_t GetCode() override { return FCode; }
    bool GetIgnorable() override { return FIgnorable; }
    bool HasIgnoreParams() override { return !FIgnoreParams.empty(); }
    int32_t GetIgnoreParamCount() override { return static_cast<int32_t>(FIgnoreParams.size()); }
    std::string GetIgnoreParamCode(int32_t index) override { return Pair(index).first; }
    std::string GetIgnoreParamValue(int32_t index) override { return Pair(index).second; }
    std::string GetErrorXML() override;
    bool GetHandled() override { return FHandled; }
    void SetHandled(bool value) override { FHandled = value; }
    void AssignIgnoreParams(const INServerJobPtr& job, bool codeOnly) override;
    ENError CreateException() override;
    [[noreturn]] void RaiseException() override;
    [[noreturn]] void RaiseOrAbort() override;
    void ReraiseOrAbort(std::exception_ptr& e) override;
    void Handle(const INServerJobPtr& job, bool& redo, bool raise) override;

private:
    void ReadErrorXML();
    const std::pair<std::string, std::string>& Pair(int32_t index) const;

    std::string FSourceType;
    std::string FSourceData;
    std::string FMessage;
    std::string FExInfo;
    std::string FParams;
    bool FIgnorable = false;
    std::vector<std::pair<std::string, std::string>> FIgnoreParams;
    int32_t FCode = -1;
    bool FHandled = false;
};

// Classifies an answer text; false (and no error) for a result document.
bool ErrorFromText(const std::string& text, INServerErrorPtr& error);
// The error in a job's last answer, also inside a batch; an error text is
// removed from the job's result, completed sub-tasks from its task document.
bool GetJobError(const INServerJobPtr& job, INServerErrorPtr& error);
// The "exception:" text (or a "YUL-" text as it is) that stands for a failure
// in a job's result.
std::string ExceptionToResult(const std::exception& e);

} // namespace cu
