/*
 * Carries server calls as HTTP POSTs to one configured URL. The constructor reads the settings
 * once and builds the back end and a template request; each call then takes a fresh request from
 * CallRequest, so calls share only the back end, the settings, the session ID and the resend log.
 * Most calls go through FormCall, compressed jobs post their bytes directly, and both end in
 * Outcome, which resends where allowed and returns the expanded answer or raises.
 * RegisterHttpTransport makes the connection available under the name "HTTP".
 */
#include "transport/HTTPConnection.h"

#include "platform/SessionEnd.h"

#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/PayloadCompression.h"
#include "lib/XMLLookup.h"
#include "nserver/ClientIniParams.h"
#include "nserver/ServerException.h"
#include "nserver/Session.h"
#include "platform/SessionEnd.h"
#include "platform/TextCase.h"
#include "transport/PooledHTTPBackend.h"
#include "transport/SystemHTTPBackend.h"

namespace cu {

namespace {

// A given ini file takes the place of the client settings altogether: a key it lacks is not looked
// up there.
std::string Setting(const TMemIniFile* ini, const char* key) {
    return ini != nullptr ? ini->ReadString("HTTP", key) : GetClientIniValue(key);
}

std::string ErrorMessage(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->Message;
    return e.what();
}

} // namespace

// Only "WINHTTP", in any letter case, selects that back end; an empty or unknown name gets the
// Indy one.
IfxHttpLibPtr CreateHttpLib(const std::string& AHttpLib, const TfxTlsSettings& Tls,
                            const TfxTransferLimits& Limits) {
    return UpperCaseText(AHttpLib) == "WINHTTP" ? CreateWinHttpLib(Tls, Limits)
                                                : CreateIndyHttpLib(Tls, Limits);
}

TfxHTTPConnection::TfxHTTPConnection(const TMemIniFile* AIniFile) {
    const std::string httpLib = Setting(AIniFile, "HttpLib");
    // Server certificates are always checked; "CAFile" names the CA to trust
    // instead of the system store.
    TfxTransferLimits limits;
    limits.StallTimeout = ParseStallTimeout(Setting(AIniFile, "StallTimeout"));
    FResend = ParseResendLimits(Setting(AIniFile, "RetryCount"), Setting(AIniFile, "RetryTime"));
    FLib = CreateHttpLib(httpLib, TfxTlsSettings{Setting(AIniFile, "CAFile")}, limits);
    FHTTP = CreateHttpRequest(FLib);
    // Has to be set before the proxy part below, which asks the system for the proxy that applies
    // to this URL.
    FURL = Setting(AIniFile, "URL");

    const std::string proxyPort = Setting(AIniFile, "ProxyPort");
    const std::string proxyAuth = UpperCaseText(Setting(AIniFile, "ProxyAuthentication"));
    const std::string proxyUser = Setting(AIniFile, "ProxyUser");
    const std::string proxyPassword = Setting(AIniFile, "ProxyPassword");
    const std::string proxyServer = Setting(AIniFile, "ProxyServer");
    const std::string proxyEnable = UpperCaseText(Setting(AIniFile, "ProxyEnable"));

    std::string proxyNote = "direct";
    if (!proxyEnable.empty() && proxyEnable != "TRUE" && proxyEnable != "FALSE")
        WriteLog("HTTP transport: ProxyEnable=\"" + Setting(AIniFile, "ProxyEnable") +
                 "\" is neither TRUE nor FALSE, so the proxy is off");
    // An empty ProxyEnable means on if a server is named. "TRUE" without a server falls back to
    // the system's proxy, and "FALSE" keeps a named server unused.
    if (proxyEnable == "TRUE" || (proxyEnable.empty() && !proxyServer.empty())) {
        if (!proxyServer.empty()) {
            FHTTP->SetProxyServer(proxyServer);
            FHTTP->SetProxyPort(proxyPort);
        } else {
            // The result needs no check: if the system names no proxy, the server stays empty and
            // the log note below remains "direct".
            FHTTP->UseSystemProxy(FURL);
        }
        // Without a setting, integrated sign-on is assumed and a configured user and password are
        // not passed on. With a value not listed here the proxy is used without any sign-on data.
        if (proxyAuth.empty() || proxyAuth == "AUTO") {
            FHTTP->SetProxyAutoAuth(true);
        } else if (proxyAuth == "TRUE" || proxyAuth == "MANUAL") {
            FHTTP->SetProxyAutoAuth(false);
            FHTTP->SetProxyUserName(proxyUser);
            FHTTP->SetProxyPassword(proxyPassword);
        }
        // The note names the user but leaves the password out, as it goes to the log.
        if (!FHTTP->GetProxyServer().empty())
            proxyNote = "proxy " + FHTTP->GetProxyServer() + ":" + FHTTP->GetProxyPort() +
                        (FHTTP->GetProxyAutoAuth() ? ", integrated sign-on"
                         : FHTTP->GetProxyUserName().empty()
                             ? ""
                             : ", sign-on as user \"" + FHTTP->GetProxyUserName() + "\"");
    }
    WriteLog("HTTP transport: " + DisplayURL(FURL) + " through " +
             (UpperCaseText(httpLib) == "WINHTTP" ? std::string("WINHTTP") : std::string("INDY")) +
             ", " + proxyNote + ", stall limit " + std::to_string(limits.StallTimeout) +
             " s, reading requests sent again up to " + std::to_string(FResend.Count) +
             " times within " + std::to_string(FResend.Within.count()) + " s");
}

// A request of its own lets ProcessJob set custom headers without them showing up in another call.
// Headers are not copied from the template, so a new proxy setting must be added here to take
// effect.
IfxHttpRequestPtr TfxHTTPConnection::CallRequest() const {
    IfxHttpRequestPtr r = CreateHttpRequest(FLib);
    r->SetProxyServer(FHTTP->GetProxyServer());
    r->SetProxyPort(FHTTP->GetProxyPort());
    r->SetProxyAutoAuth(FHTTP->GetProxyAutoAuth());
    r->SetProxyUserName(FHTTP->GetProxyUserName());
    r->SetProxyPassword(FHTTP->GetProxyPassword());
    r->SetContentType(FHTTP->GetContentType());
    return r;
}

std::optional<std::chrono::milliseconds> TfxHTTPConnection::ResendWait(TfxResendRound& round,
                                                                       const TfxFailure& failure) {
    // An empty wait means no resend, while a wait of zero milliseconds still means one; the tests
    // below ask only whether there is a value.
    const auto wait = round.NextWait(failure);
    if (wait && FResendLog.First(failure.Cause))
        WriteLog("HTTP transport: " + DisplayURL(FURL) + " " + CauseText(failure.Cause) +
                 "; requests that only read are sent again, up to " +
                 std::to_string(FResend.Count) + " times within " +
                 std::to_string(FResend.Within.count()) + " s");
    else if (!wait && failure.Cause != TfxResendCause::None)
        WriteLog("HTTP transport: " + DisplayURL(FURL) + " " + CauseText(failure.Cause) +
                 " after " + std::to_string(round.Resends()) + " resends; giving up");
    return wait;
}

// Loops until a 200 arrives or a failure is final. A refused status and a raised error are both
// turned into an exception plus its cause, so one path below decides on resending for both.
std::string TfxHTTPConnection::Outcome(const IfxHttpRequestPtr& request,
                                       const std::function<bool(IfxHttpResponsePtr&)>& send,
                                       bool readOnly) {
    IfxHttpResponsePtr response;
    TfxResendRound round(FResend);
    for (;;) {
        // Holds the exception beyond its catch block, so the wait can take place outside the
        // handler and the original error can still be raised afterwards.
        std::exception_ptr failure;
        TfxFailure why;
        try {
            response.reset();
            if (send(response))
                break;
            why = StatusFailure(response->StatusCode(),
                                HeaderValue(response->Headers(), "Retry-After"));
            failure = std::make_exception_ptr(Exception(response->StatusText()));
        } catch (const std::exception& e) {
            why = RaisedFailure(e, *request);
            failure = std::current_exception();
        }
        // Calls that may change something are sent once only: after a lost answer the server may
        // already have acted, and a repeat would act twice.
        if (readOnly) {
            // At the end of the session nothing more is asked: the run ends.
            if (const auto wait = ResendWait(round, why); wait && WaitUnlessSessionEnds(*wait))
                continue;
        }
        // Raised again to get at it as a std::exception for SameError. Errors other than a lost
        // connection leave with their original type; a lost connection becomes an ENError with the
        // abort code and the cause in its text.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            if (!request->SameError(e, fxErrNoConnection))
                throw;
            WriteLog("HTTP transport: no connection to " + DisplayURL(FURL) + ": " +
                     ErrorMessage(e));
            throw ENError(std::string(HttpNoConnectionMsg) + "\r\r" + ErrorMessage(e),
                          E_ABORT_CODE);
        }
    }
    std::string answer;
    ExpandPayloadStream(response->Document(), answer);
    return answer;
}

// The caller's parameters come last, so one named "method" or "sessionid" would replace the value
// set here. The body is encoded once, and a resend therefore repeats the same bytes with the same
// session ID.
std::string TfxHTTPConnection::FormCall(const std::string& AMethod, const TfxHttpParams& AParams,
                                        bool AReadOnly) {
    TfxHttpParams params;
    params.SetParam("method", AMethod);
    params.SetParam("sessionid", FSessionID.load());
    params.AddParams(AParams);
    const std::string body = params.Encode();
    IfxHttpRequestPtr request = CallRequest();
    return Outcome(
        request, [&](IfxHttpResponsePtr& r) { return request->PostForm(FURL, body, "", r); },
        AReadOnly);
}

std::string TfxHTTPConnection::ProcessJob(const std::string& ATask, bool ACompress) {
    if (!ACompress) {
        TfxHttpParams params;
        params.SetParam("task", ATask);
        return FormCall("job_process", params, IsReadOnlyTask(ATask));
    }
    // Compression works in place, and the plain text in ATask is still needed below to tell
    // whether the task only reads.
    std::string data = ATask;
    CompressPayload(data);
    IfxHttpRequestPtr request = CallRequest();
    // The body is taken up by the compressed bytes, so method and session ID, form fields
    // otherwise, travel as headers.
    request->GetCustomHeaders() = {"method=job_process",
                                   "sessionid=" + std::to_string(FSessionID.load())};
    return Outcome(
        request, [&](IfxHttpResponsePtr& r) { return request->PostData(FURL, data, "", r); },
        IsReadOnlyTask(ATask));
}

// The answer is searched for the attribute: job_id="17" gives 17.
int32_t TfxHTTPConnection::StartJob(const std::string& ATask) {
    TfxHttpParams params;
    params.SetParam("task", ATask);
    return ExtractIntVal(FormCall("job_start", params), "job_id=\"", "\"");
}

// True for a positive number in the answer's ok attribute: ok="1" is success, ok="0" is not.
bool TfxHTTPConnection::CancelJob(int32_t AJobID) {
    TfxHttpParams params;
    // Widened to the integer type TfxHttpValue holds, so job 17 is sent as "job_id=17".
    params.SetParam("job_id", int64_t{AJobID});
    return ExtractIntVal(FormCall("job_cancel", params), "ok=\"", "\"") > 0;
}

// The answer's text is handed on unparsed, as in GetMetadata; reading it is up to the caller.
Variant TfxHTTPConnection::GetJobStatus(int32_t AJobID) {
    TfxHttpParams params;
    params.SetParam("job_id", int64_t{AJobID});
    return Variant(FormCall("job_get_status", params));
}

std::string TfxHTTPConnection::FetchJob(int32_t AJobID) {
    TfxHttpParams params;
    params.SetParam("job_id", int64_t{AJobID});
    return FormCall("job_fetch", params);
}

Variant TfxHTTPConnection::GetMetadata(const std::string& AProviderName) {
    TfxHttpParams params;
    params.SetParam("provider_name", AProviderName);
    return Variant(FormCall("get_metadata", params));
}

// The factory makes a new connection at each call. Its ini pointer may be null, in which case
// Setting reads the client's own values.
void RegisterHttpTransport() {
    TNServer::RegisterTransport("HTTP", [](const TMemIniFile* ini) -> INServerConnectionPtr {
        return std::make_shared<TfxHTTPConnection>(ini);
    });
}

} // namespace cu
