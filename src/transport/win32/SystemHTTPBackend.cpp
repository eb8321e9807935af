// The "WINHTTP" back end on Windows: the system's own WinHTTP client, so
// proxies, integrated sign-on and the certificate store are the system's.
#include "transport/SystemHTTPBackend.h"

#include "platform/TextCase.h"
#include "platform/win32/SecretWideText.h"
#include "platform/win32/WideText.h"
#include "transport/ProxyChallenge.h"
#include "transport/win32/CAFileCheck.h"
#include "transport/win32/WinHttpRequest.h"

#include <Poco/Net/HTTPResponse.h>

#include <windows.h>
#include <winhttp.h>

#include <charconv>
#include <map>
#include <mutex>
#include <sstream>

namespace cu {

namespace {

// WinHTTP's errors as the system's HRESULT of the same code, which is what
// callers and the cannot-connect test compare.
int32_t HResultOf(DWORD error) {
    return static_cast<int32_t>(HRESULT_FROM_WIN32(error));
}

std::string SystemText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
    DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), error, 0,
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n != 0 && buffer != nullptr) {
        text = Narrow(std::wstring_view(buffer, n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    LocalFree(buffer);
    if (text.empty())
        text = "WinHTTP error " + std::to_string(error);
    return text;
}

[[noreturn]] void RaiseSystemError(const char* step) {
    const DWORD error = GetLastError();
    const int32_t code = HResultOf(error);
    throw EfxSystemError(SystemText(error) + " (" + step + ")\rError code: " + std::to_string(code),
                         code);
}

// Handles close in reverse order of opening, on every path.
class THandle {
public:
    explicit THandle(HINTERNET h = nullptr) : FHandle(h) {}
    ~THandle() {
        if (FHandle != nullptr)
            WinHttpCloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HINTERNET get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }

private:
    HINTERNET FHandle;
};

class TfxHttpResponse : public IfxHttpResponse {
public:
    std::iostream& Document() override { return FDocument; }
    const TfxStrings& Headers() override { return FHeaders; }
    std::string Cookies() override { return HeaderValue(FHeaders, "Set-Cookie"); }
    int StatusCode() override { return FStatus; }
    std::string StatusText() override { return FStatusText; }

    std::stringstream FDocument;
    TfxStrings FHeaders;
    int FStatus = 0;
    std::string FStatusText;
};

std::wstring QueryText(HINTERNET request, DWORD info) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    text.resize(size / sizeof(wchar_t));
    return text;
}

// Header lines after the status line, one "Name: value" each.
TfxStrings SplitHeaders(const std::string& raw) {
    TfxStrings lines;
    std::string_view rest(raw);
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (first) {
            first = false;
            continue;
        }
        if (!line.empty())
            lines.emplace_back(line);
    }
    return lines;
}

// Strongest scheme first: a proxy offering several gets the one that does not
// send the password in a readable form whenever it can.
DWORD StrongestScheme(DWORD supported) {
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                         WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
        if ((supported & scheme) != 0)
            return scheme;
    }
    return 0;
}

std::string SchemeNames(DWORD supported) {
    std::string names;
    const std::pair<DWORD, const char*> table[] = {{WINHTTP_AUTH_SCHEME_NEGOTIATE, "Negotiate"},
                                                   {WINHTTP_AUTH_SCHEME_NTLM, "NTLM"},
                                                   {WINHTTP_AUTH_SCHEME_DIGEST, "Digest"},
                                                   {WINHTTP_AUTH_SCHEME_BASIC, "Basic"},
                                                   {WINHTTP_AUTH_SCHEME_PASSPORT, "Passport"}};
    for (const auto& [scheme, name] : table) {
        if ((supported & scheme) != 0)
            names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names.empty() ? "no scheme" : names;
}

// Why a proxy's challenge went unanswered: the one answer was refused, or
// nothing offered suits the credentials at hand.
std::string RefusalWhy(const TfxHttpRequestParams& p, DWORD answered, DWORD strongest) {
    const std::string whom = p.ProxyAutoAuth ? std::string("the logged-on user's credentials")
                                             : "user \"" + p.ProxyUserName + "\"";
    if (answered != 0)
        return "The proxy did not accept " + whom + " with " + SchemeNames(answered) + ".";
    if (strongest == 0)
        return "None of these schemes is supported.";
    return NeedCredentialsText(SchemeNames(strongest));
}

// A failed read or wait for the answer: a time-out under the watch is a
// stalled answer, anything else the system's error.
[[noreturn]] void RaiseReadError(const char* step, TfxStallWatch& watch,
                                 const std::string& server) {
    // Some implementations pass the socket's own time-out through.
    const DWORD error = GetLastError();
    if ((error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT) && watch.Armed()) {
        watch.MarkStalled();
        throw EfxAnswerStalled(watch.StallMessage(server));
    }
    RaiseSystemError(step);
}

// The announced body length; -1 when there is none or it is no number.
int64_t AnnouncedLength(HINTERNET request) {
    const std::string text = Narrow(QueryText(request, WINHTTP_QUERY_CONTENT_LENGTH));
    int64_t n = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : -1;
}

// A connection the server closed before any answer: the request may or may
// not have reached it.
class EfxDroppedBeforeAnswer : public EfxSystemError {
public:
    using EfxSystemError::EfxSystemError;
};

bool DroppedBeforeAnswer(DWORD error) {
    return error == ERROR_WINHTTP_CONNECTION_ERROR ||
           error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

class TfxHttpLib : public IfxHttpLib {
public:
    TfxHttpLib(TfxTlsSettings tls, TfxTransferLimits limits)
        : FTls(std::move(tls)), FLimits(limits) {
        if (!FTls.CAFile.empty())
            FCAFile = std::make_unique<TfxCAFileCheck>(FTls.CAFile);
    }

    void DoRequest(const TfxHttpRequestParams& p, IfxHttpResponsePtr& Response) override {
        // A GET whose kept-alive connection was closed under it goes once
        // more, on a fresh one; any other method never does: the server may
        // have read it and acted on it.
        const bool get = SameTextAscii(p.Method, "GET");
        for (int attempt = 0;; ++attempt) {
            try {
                Response = Attempt(p);
                return;
            } catch (const EfxDroppedBeforeAnswer& e) {
                if (get && attempt == 0)
                    continue;
                if (get)
                    throw EfxSystemError(e.Message, e.ErrorCode, true);
                throw EfxSystemError("The connection to " + DisplayURL(p.URL) +
                                         " closed before any answer; the request is not sent "
                                         "again, as the server may have acted on it\rError code: " +
                                         std::to_string(e.ErrorCode),
                                     e.ErrorCode, true);
            }
        }
    }

    bool SameError(const std::exception& E, int32_t AErrCode) override {
        const auto* e = dynamic_cast<const EfxSystemError*>(&E);
        if (AErrCode == fxErrNoAnswer)
            return e != nullptr && e->BeforeAnswer;
        if (AErrCode != fxErrNoConnection && AErrCode != fxErrRefused)
            return false;
        if (AErrCode == fxErrNoConnection && dynamic_cast<const EfxAnswerStalled*>(&E) != nullptr)
            return true;
        return e != nullptr && e->ErrorCode == HResultOf(ERROR_WINHTTP_CANNOT_CONNECT);
    }

private:
    // One session per proxy setting: the system's component takes the proxy
    // from its session. Connections are kept alive within a session. Its
    // calls complete asynchronously, so that a wait can be given up.
    HINTERNET Session(const std::string& proxy) {
        std::lock_guard lock(FLock);
        auto& session = FSessions[proxy];
        if (!session) {
            const std::wstring name = Widen(proxy);
            HINTERNET h = proxy.empty()
                              ? WinHttpOpen(L"ClientUpdater", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                            WINHTTP_FLAG_ASYNC)
                              // The administrator's proxy for every address.
                              : WinHttpOpen(L"ClientUpdater", WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                            name.c_str(), L"", WINHTTP_FLAG_ASYNC);
            if (h == nullptr)
                RaiseSystemError("WinHttpOpen");
            auto opened = std::make_unique<THandle>(h);
            // TLS 1.2 and newer only, as on the other back end; a system
            // that knows no TLS 1.3 refuses that flag and takes 1.2 alone.
            DWORD protocols =
                WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
            if (!WinHttpSetOption(h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                  sizeof(protocols))) {
                protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
                if (!WinHttpSetOption(h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                      sizeof(protocols)))
                    RaiseSystemError("WinHttpSetOption (TLS versions)");
            }
            session = std::move(opened);
        }
        return session->get();
    }

    std::shared_ptr<TfxHttpResponse> Attempt(const TfxHttpRequestParams& p) {
        const std::wstring url = Widen(p.URL);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts))
            RaiseSystemError("WinHttpCrackUrl");
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

        // A named proxy without a port is reached on port 80, as on the other back end.
        const std::string proxy =
            p.ProxyServer.empty()
                ? std::string()
                : p.ProxyServer + ":" + (p.ProxyPort.empty() ? "80" : p.ProxyPort);
        THandle connect(WinHttpConnect(Session(proxy), host.c_str(), parts.nPort, 0));
        if (!connect)
            RaiseSystemError("WinHttpConnect");
        const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        HINTERNET opened =
            WinHttpOpenRequest(connect.get(), Widen(p.Method).c_str(), path.c_str(), nullptr,
                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (opened == nullptr)
            RaiseSystemError("WinHttpOpenRequest");
        const bool checked = FCAFile && flags == WINHTTP_FLAG_SECURE;
        TfxWinHttpRequest request(opened, checked ? FCAFile.get() : nullptr, Narrow(host),
                                  DisplayURL(p.URL));
        const HINTERNET h = request.Handle();

        // Redirects are the request layer's to follow and cookies the
        // caller's to send; the wait for an answer is bounded only by the
        // stall watch.
        DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
        WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
        // Zero is no limit at all: each call is waited for as the watch allows.
        DWORD unlimited = 0;
        WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &unlimited, sizeof(unlimited));
        WinHttpSetTimeouts(h, 0, 0, 0, 0);

        std::wstring headers = L"Accept-Encoding: identity\r\n";
        if (!p.ContentType.empty())
            headers += L"Content-Type: " + Widen(p.ContentType) + L"\r\n";
        if (!p.Cookies.empty())
            headers += L"Cookie: " + Widen(p.Cookies) + L"\r\n";
        if (p.CustomHeaders != nullptr) {
            for (const std::string& line : *p.CustomHeaders) {
                const auto eq = line.find('=');
                if (eq != std::string::npos)
                    headers +=
                        Widen(line.substr(0, eq)) + L": " + Widen(line.substr(eq + 1)) + L"\r\n";
            }
        }
        if (!WinHttpAddRequestHeaders(h, headers.c_str(), static_cast<DWORD>(headers.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            RaiseSystemError("WinHttpAddRequestHeaders");

        if (!p.ProxyServer.empty()) {
            DWORD policy = p.ProxyAutoAuth ? WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW
                                           : WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
            WinHttpSetOption(h, WINHTTP_OPTION_AUTOLOGON_POLICY, &policy, sizeof(policy));
        }

        // With CAFile= the file alone vouches for servers, and the name is
        // checked with it, so the system's own verdicts on both are set
        // aside: its stores would not know the CA, and Wine's name check
        // fails every address.
        if (checked) {
            DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
            if (!WinHttpSetOption(h, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security)))
                RaiseSystemError("WinHttpSetOption (the check against CAFile=)");
        }

        auto response = std::make_shared<TfxHttpResponse>();
        Exchange(request, p, proxy, *response);
        return response;
    }

    // Sends, answering the proxy's sign-on challenge once, and reads the
    // final answer.
    void Exchange(TfxWinHttpRequest& call, const TfxHttpRequestParams& p, const std::string& proxy,
                  TfxHttpResponse& response) {
        const std::string server = DisplayURL(p.URL);
        const HINTERNET request = call.Handle();
        TfxStallWatch watch(FLimits);
        DWORD answered = 0; // the scheme a challenge was answered with
        for (;;) {
            watch.Begin();
            if (!call.Send(p.URLData, watch))
                RaiseUnanswered("WinHttpSendRequest");
            if (!call.Receive(watch)) {
                if (DroppedBeforeAnswer(GetLastError()))
                    RaiseUnanswered("WinHttpReceiveResponse");
                RaiseReadError("WinHttpReceiveResponse", watch, server);
            }
            watch.Received(
                static_cast<int64_t>(QueryText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF).size()));
            DWORD status = 0;
            DWORD size = sizeof(status);
            WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                WINHTTP_NO_HEADER_INDEX);
            if (status == HTTP_STATUS_PROXY_AUTH_REQ && !p.ProxyServer.empty()) {
                DWORD supported = 0;
                DWORD first = 0;
                DWORD target = 0;
                if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target))
                    supported = 0;
                const DWORD scheme = StrongestScheme(supported);
                const bool integrated = p.ProxyAutoAuth;
                const bool usable =
                    scheme != 0 && (!integrated || scheme == WINHTTP_AUTH_SCHEME_NEGOTIATE ||
                                    scheme == WINHTTP_AUTH_SCHEME_NTLM);
                // One answer per request: a second challenge is a refusal,
                // and a refused password goes to no weaker scheme.
                if (answered == 0 && usable) {
                    const std::wstring user = Widen(p.ProxyUserName);
                    const TSecretWideText password(p.ProxyPassword);
                    // No user and password: the logged-on user's own.
                    if (!WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme,
                                               integrated ? nullptr : user.c_str(),
                                               integrated ? nullptr : password.CStr(), nullptr))
                        RaiseSystemError("WinHttpSetCredentials");
                    answered = scheme;
                    ReadBody(call, watch, server, nullptr);
                    continue;
                }
                response.FStatusText = ProxyRefusalText(proxy, SchemeNames(supported),
                                                        RefusalWhy(p, answered, scheme));
            }
            response.FStatus = static_cast<int>(status);
            break;
        }
        if (response.FStatusText.empty())
            response.FStatusText = Narrow(QueryText(request, WINHTTP_QUERY_STATUS_TEXT));
        if (response.FStatusText.empty())
            response.FStatusText = Poco::Net::HTTPResponse::getReasonForStatus(
                static_cast<Poco::Net::HTTPResponse::HTTPStatus>(response.FStatus));
        response.FHeaders =
            SplitHeaders(Narrow(QueryText(request, WINHTTP_QUERY_RAW_HEADERS_CRLF)));
        const int64_t announced = AnnouncedLength(request);
        if (announced > FLimits.MaxAnswerSize)
            throw EfxAnswerTooLarge(watch.TooLargeMessage(server, announced));
        ReadBody(call, watch, server, &response.FDocument);
        // The system's component ends a body cut short as if it were whole.
        const bool bodyless = response.FStatus / 100 == 1 || response.FStatus == 204 ||
                              response.FStatus == 304 || SameTextAscii(p.Method, "HEAD");
        if (!bodyless && announced >= 0 && watch.BodySize() != announced) {
            const int32_t code = HResultOf(ERROR_WINHTTP_CONNECTION_ERROR);
            throw EfxSystemError("Connection closed after " + std::to_string(watch.BodySize()) +
                                     " of " + std::to_string(announced) + " bytes of the answer: " +
                                     server + "\rError code: " + std::to_string(code),
                                 code);
        }
    }

    // A failed send, or no answer at all: a dropped connection is told
    // apart, the rest is the system's error.
    [[noreturn]] static void RaiseUnanswered(const char* step) {
        const DWORD error = GetLastError();
        if (!DroppedBeforeAnswer(error))
            RaiseSystemError(step);
        const int32_t code = HResultOf(error);
        throw EfxDroppedBeforeAnswer(
            SystemText(error) + " (" + step + ")\rError code: " + std::to_string(code), code);
    }

    // The body into `out`, or dropped when there is none; bounded in size
    // and in progress by the watch.
    static void ReadBody(TfxWinHttpRequest& call, TfxStallWatch& watch, const std::string& server,
                         std::ostream* out) {
        for (;;) {
            // Each read takes what has arrived, so a trickle comes back to
            // the watch between its pieces.
            DWORD available = 0;
            if (!call.Available(available, watch))
                RaiseReadError("WinHttpQueryDataAvailable", watch, server);
            if (available == 0) {
                // Nothing, and the wait over: a time-out, not the end.
                if (watch.CheckExpired())
                    throw EfxAnswerStalled(watch.StallMessage(server));
                break;
            }
            const char* data = nullptr;
            DWORD got = 0;
            if (!call.Read(available, data, got, watch))
                RaiseReadError("WinHttpReadData", watch, server);
            if (got == 0)
                break;
            watch.Received(got);
            if (!watch.AddBody(got))
                throw EfxAnswerTooLarge(watch.TooLargeMessage(server));
            if (out != nullptr)
                out->write(data, got);
        }
        watch.End();
    }

    TfxTlsSettings FTls;
    TfxTransferLimits FLimits;
    std::unique_ptr<TfxCAFileCheck> FCAFile;
    std::mutex FLock;
    std::map<std::string, std::unique_ptr<THandle>> FSessions;
};

} // namespace

IfxHttpLibPtr CreateWinHttpLib(const TfxTlsSettings& Tls, const TfxTransferLimits& Limits) {
    return std::make_shared<TfxHttpLib>(Tls, Limits);
}

} // namespace cu
