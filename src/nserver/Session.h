#pragma once

#include "lib/DateTime.h"
#include "lib/Variant.h"
#include "nserver/SessionInterfaces.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cu {

class TMemIniFile;

enum class TNDataType { dtString, dtDateTime, dtLong, dtCurrency, dtBCD, dtBinary };

struct TNServerFieldDef {
    std::string Name;
    TNDataType DataType = TNDataType::dtString;
    int32_t Length = 0;
    int32_t Scale = 0;
    bool unused = false;
    bool operator==(const TNServerFieldDef&) const = default;
};

struct TNServerMetadata {
    std::vector<TNServerFieldDef> Fields, Header, Params;
    bool operator==(const TNServerMetadata&) const = default;
};

// A fixed-point value with four decimals, held as ten-thousandths.
struct TCurrency {
    int64_t Value = 0;
    bool operator==(const TCurrency&) const = default;
};
// "12.5", "0", "-3.0001": no thousands separators, "." as decimal point.
std::string CurrToText(TCurrency value);
// Raises EConvertError for a text that is not a number with at most four
// decimals.
TCurrency TextToCurr(const std::string& text);

// Makes the transport for a server mode; `ini` is null when the merged client
// ini settings are to be used.
using TNServerTransportFactory = std::function<INServerConnectionPtr(const TMemIniFile* ini)>;

// One session with the application server over one transport.
class TNServer {
public:
    TNServer();
    ~TNServer();
    TNServer(const TNServer&) = delete;
    TNServer& operator=(const TNServer&) = delete;

    // Transports register themselves at program start: "HTTP" for that mode,
    // "CORBA" for every other one.
    static void RegisterTransport(const std::string& mode, TNServerTransportFactory factory);
    // "ServerMode" of the SERVER section (or the merged client ini), upper case.
    static std::string GetServerMode(const TMemIniFile* ini);

    bool Initialized() const { return FIntf != nullptr; }
    bool Active() const { return FActive; }
    int64_t SessionID() const { return FSessionID; }
    const std::string& UserName() const { return FUserName; }
    int64_t Budget_ID() const { return FBudget_ID; }
    TDateTime WorkDate() const { return FWorkDate; }
    bool Interactive() const { return FInteractive; }
    void SetInteractive(bool value) { FInteractive = value; }
    bool ClientCompression() const { return FClientCompression; }
    bool ServerCompression() const { return FServerCompression; }
    std::string ConnectionMode() const;

    void Init(INServerConnectionPtr intf);
    void Init(const TMemIniFile* ini);
    void Done();
    void CheckInit() const;
    void CheckActive() const;
    void CheckInactive() const;

    void Open(const std::string& userName, const std::string& password, int64_t budgetID,
              TDateTime workDate);
    void Open(const std::string& userName, const std::string& password,
              const std::string& newPassword, int64_t budgetID, TDateTime workDate);
    void OpenCert(const std::string& userName, const std::string& keyPhrase,
                  const std::string& signedPhrase, const std::string& certSN,
                  const std::string& certIssuerSN, const std::string& certFingerPrint,
                  const std::string& certEncodedBlob, int64_t budgetID, TDateTime workDate);
    void Close(bool raiseMode);
    void OpenNoBody();
    void InitForDesign();
    void OpenForDesign();

    // One question to the user at a time per session.
    bool AcquireInteractive();
    void DisableInteractive() { ++FInteractiveLockCount; }
    void EnableInteractive() { --FInteractiveLockCount; }

    void ProcessJob(const std::string& task, std::string& data);
    int32_t StartJob(const std::string& task);
    bool CancelJob(int32_t jobID);
    void GetJobStatus(int32_t jobID, TNServerJobStatus& data);
    void FetchJob(int32_t jobID, std::string& data);
    void ExecJob(const TXMLNode& doc, bool wait, TNServerJobResultProc resultProc,
                 INServerJobPtr& job);

    void GetMetadata(const std::string& providerName, TNServerMetadata& data);
    Variant Fetch(const std::string& providerName, const Variant& paramNames,
                  const Variant& paramValues, const Variant& fields, const Variant& indexFieldNames,
                  const Variant& indexFieldValues, int32_t maxRows, const Variant& headFields,
                  Variant& header, bool& finished, TCurrency& dataVersion, int32_t& recordCount,
                  Variant& deletedRecords);

private:
    void CheckSessions(const std::string& login, const std::string& certSN,
                       const std::string& certFingerPrint);
    void LoginFailed() noexcept;
    // The transport, for calls that pool threads make too; raises when the
    // session has none (never set up, or done).
    INServerConnectionPtr Connection() const;

    // Written on the main thread only, under the lock, since pool threads
    // read it through Connection.
    mutable std::mutex FIntfLock;
    INServerConnectionPtr FIntf;
    int64_t FSessionID = 0;
    bool FActive = false;
    std::string FUserName;
    int64_t FBudget_ID = 0;
    TDateTime FWorkDate = 0;
    bool FInteractive = false;
    int32_t FInteractiveLockCount = 0;
    bool FClientCompression = true;
    bool FServerCompression = true;
};

// The process-wide session. An update may put another session in its place
// for a while; ReplaceDefaultServer(nullptr) puts the own one back.
TNServer& DefaultServer();
TNServer* ReplaceDefaultServer(TNServer* server);

// Called by the code-8 reaction: true when the user has logged in again.
using TReloginHook = std::function<bool()>;
TReloginHook GetReloginHook();
void SetReloginHook(TReloginHook hook);

// Closes the application's main window without its close confirmation; set
// by whatever shows a main window.
using TCloseMainWindowHook = std::function<void()>;
TCloseMainWindowHook GetCloseMainWindowHook();
void SetCloseMainWindowHook(TCloseMainWindowHook hook);

} // namespace cu
