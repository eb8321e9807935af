#pragma once

#include "nserver/SessionInterfaces.h"
#include "transport/HTTPClient.h"
#include "transport/RequestResend.h"
#include "transport/TransferLimits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cu {

class TMemIniFile;

// The user's text of a lost connection; the back end's message follows after
// two CRs.
inline constexpr const char* HttpNoConnectionMsg = "Нет соединения с сервером приложений.";

// The back end a "HttpLib" setting names: "WINHTTP" in any case, else the
// default one.
IfxHttpLibPtr CreateHttpLib(const std::string& AHttpLib, const TfxTlsSettings& Tls = {},
                            const TfxTransferLimits& Limits = {});

// Carries the session's traffic as POSTs to one URL. Settings come from the
// HTTP section of the ini file, or the merged client settings without one.
class TfxHTTPConnection : public INServerConnection {
public:
    explicit TfxHTTPConnection(const TMemIniFile* AIniFile);

    std::string GetConnectionMode() override { return "HTTP"; }
    void Connect(const std::string&, bool) override {}
    void Disconnect() override { FSessionID = 0; }
    void SetSessionID(int64_t ASessionID) override { FSessionID = ASessionID; }
    void BeforeClose() override {}
    std::string ProcessJob(const std::string& ATask, bool ACompress) override;
    int32_t StartJob(const std::string& ATask) override;
    bool CancelJob(int32_t AJobID) override;
    Variant GetJobStatus(int32_t AJobID) override;
    std::string FetchJob(int32_t AJobID) override;
    Variant GetMetadata(const std::string& AProviderName) override;

    // The configured request object (proxy settings) and session number.
    const IfxHttpRequestPtr& HTTP() const { return FHTTP; }
    int64_t SessionID() const { return FSessionID; }

private:
    std::string FormCall(const std::string& AMethod, const TfxHttpParams& AParams,
                         bool AReadOnly = false);
    // A request object of its own per call, sharing the configured back end
    // and proxy: calls from a job's pool thread and a cancelling thread never
    // share a header list.
    IfxHttpRequestPtr CallRequest() const;
    // Sends until an answer comes, or a failure that a resend cannot mend;
    // only a request that reads and changes nothing (`readOnly`) is sent
    // more than once.
    std::string Outcome(const IfxHttpRequestPtr& request,
                        const std::function<bool(IfxHttpResponsePtr&)>& send, bool readOnly);
    // The wait before sending a failed request again, or nothing when it
    // must not or may no more be sent again.
    std::optional<std::chrono::milliseconds> ResendWait(TfxResendRound& round,
                                                        const TfxFailure& failure);

    IfxHttpLibPtr FLib;
    IfxHttpRequestPtr FHTTP;
    std::string FURL;
    std::atomic<int64_t> FSessionID = 0;
    TfxResendLimits FResend;
    TfxResendLog FResendLog;
};

// Makes "ServerMode" "HTTP" sessions use this transport.
void RegisterHttpTransport();

} // namespace cu
