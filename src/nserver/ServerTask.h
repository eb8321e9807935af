#pragma once

#include "nserver/SessionInterfaces.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cu {

// Execution flags of a task (bits below 16 are not used here).
inline constexpr int32_t ExecStatusWindow = 16; // status window while the job runs
inline constexpr int32_t ExecModal = 32;        // the caller waits in that window
inline constexpr int32_t ExecCancelButton = 64; // "Отмена"
inline constexpr int32_t ExecHideButton = 128;  // "Скрыть"
inline constexpr int32_t ExecStandardFlags = 240;

// A task document together with the session it runs on.
class INServerTask {
public:
    virtual ~INServerTask() = default;
    virtual TNServer* GetServer() = 0;
    virtual TXMLNode GetDoc() = 0;
    virtual std::string GetXML() = 0;
    // Null when absent.
    virtual Variant GetAttribute(const std::string& name) = 0;
    virtual void SetAttribute(const std::string& name, const Variant& value) = 0;
    virtual Variant GetChildParam(const std::string& name) = 0;
    virtual void SetChildParam(const std::string& name, const Variant& value) = 0;

    // The basic execution: the callback gets the error found in the result;
    // unless it asks for a redo, the error goes to the registered handlers
    // and is raised when none of them dealt with it.
    virtual void Exec(bool wait, int32_t flags, TNServerTaskResultProc resultProc,
                      INServerJobPtr& job) = 0;
    virtual void Exec(bool wait, int32_t flags, TNServerResultDataProc resultProc,
                      INServerJobPtr& job) = 0;
    virtual void Exec(bool wait, int32_t flags, std::string& result) = 0;
    virtual std::string ExecText(bool wait, int32_t flags) = 0;
    virtual void Exec(bool wait, TNServerTaskResultProc resultProc, INServerJobPtr& job) = 0;
    virtual void Exec(bool wait, TNServerResultDataProc resultProc, INServerJobPtr& job) = 0;
    virtual void Exec(bool wait, TNServerResultDataProc resultProc) = 0;
    virtual std::string ExecText() = 0;
    virtual std::string ResultText() = 0;
    virtual TXMLNode ExecXML() = 0;
    // The job and the redo flag only: no error is looked for or handled.
    virtual void Exec(bool wait, int32_t flags, TNServerJobResultProc resultProc,
                      INServerJobPtr& job) = 0;
};
using INServerTaskPtr = std::shared_ptr<INServerTask>;

class TNServerTask : public INServerTask {
public:
    TNServerTask(TNServer* server, const TXMLNode& doc);

    TNServer* GetServer() override { return FServer; }
    TXMLNode GetDoc() override { return FDoc; }
    std::string GetXML() override;
    Variant GetAttribute(const std::string& name) override;
    void SetAttribute(const std::string& name, const Variant& value) override;
    Variant GetChildParam(const std::string& name) override;
    void SetChildParam(const std::string& name, const Variant& value) override;

    void Exec(bool wait, int32_t flags, TNServerTaskResultProc resultProc,
              INServerJobPtr& job) override;
    void Exec(bool wait, int32_t flags, TNServerResultDataProc resultProc,
              INServerJobPtr& job) override;
    void Exec(bool wait, int32_t flags, std::string& result) override;
    std::string ExecText(bool wait, int32_t flags) override;
    void Exec(bool wait, TNServerTaskResultProc resultProc, INServerJobPtr& job) override;
    void Exec(bool wait, TNServerResultDataProc resultProc, INServerJobPtr& job) override;
    void Exec(bool wait, TNServerResultDataProc resultProc) override;
    std::string ExecText() override;
    std::string ResultText() override;
    TXMLNode ExecXML() override;
    void Exec(bool wait, int32_t flags, TNServerJobResultProc resultProc,
              INServerJobPtr& job) override;

private:
    TXMLNode FDoc;
    TNServer* FServer;
};

// Task factories; those without a session use DefaultServer. Type 1 makes a
// root named `name` in upper case, type 2 a "REFERENCE" with "ref_name".
INServerTaskPtr GetNServerTaskIntf(TNServer* server, const TXMLNode& doc);
INServerTaskPtr GetNServerTaskIntf(const TXMLNode& doc);
INServerTaskPtr GetNServerTaskIntf(TNServer* server, int32_t procType, const std::string& name,
                                   const std::string& action);
INServerTaskPtr GetNServerTaskIntf(int32_t procType, const std::string& name,
                                   const std::string& action);

} // namespace cu
