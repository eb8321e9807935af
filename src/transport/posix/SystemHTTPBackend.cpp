#include "transport/SystemHTTPBackend.h"

#include "platform/TextCase.h"
#include "transport/posix/CurlLibrary.h"
#include "transport/posix/CurlProxySignOn.h"

#include <Poco/Net/HTTPResponse.h>

#include <curl/curl.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <sstream>

namespace cu {

namespace {

class TfxHttpResponse : public IfxHttpResponse {
public:
    std::iostream& Document() override { return FDocument; }
    const TfxStrings& Headers() override { return FHeaders; }
    std::string Cookies() override { return HeaderValue(FHeaders, "Set-Cookie"); }
    int StatusCode() override { return FStatus; }
    std::string StatusText() override { return FStatusText; }

    // Header block of one answer; a proxy's CONNECT answer or a 100 Continue
    // comes first and is replaced by the final one.
    void HeaderLine(std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            FHeaders.clear();
            const auto sp1 = line.find(' ');
            const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            FStatusText =
                sp2 == std::string_view::npos ? std::string() : std::string(line.substr(sp2 + 1));
        } else if (!line.empty()) {
            FHeaders.emplace_back(line);
        }
    }

    std::stringstream FDocument;
    TfxStrings FHeaders;
    int FStatus = 0;
    std::string FStatusText;
};

// One transfer: its answer and the watch over its progress and size.
struct TfxTransfer {
    explicit TfxTransfer(const TfxTransferLimits& limits) : Watch(limits) { Watch.Begin(); }
    std::shared_ptr<TfxHttpResponse> Response = std::make_shared<TfxHttpResponse>();
    TfxStallWatch Watch;
    bool TooLarge = false;
    int64_t Announced = -1; // the final answer's Content-Length
    CURLcode Code = CURLE_OK;
    std::string ErrorText;
    long ConnectCode = 0;      // the proxy's answer to CONNECT
    unsigned long Offered = 0; // schemes the proxy offered, CURLAUTH_* bits
    // The request body as it goes out, and what came back meanwhile: libcurl
    // sends a request again on a fresh connection when a reused one dies
    // before any answer, which must never happen to a body the server may
    // have acted on.
    const TfxBytes* Body = nullptr;
    size_t Sent = 0;
    int Answers = 0;       // status lines received
    int AnswersAtSend = 0; // ... when the body last began to go out
    bool ResendRefused = false;
    bool ProxyRefused() const { return ConnectCode == 407 || Response->FStatus == 407; }
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TfxTransfer*>(user);
    const size_t n = size * count;
    t->Watch.Received(static_cast<int64_t>(n));
    if (!t->Watch.AddBody(static_cast<int64_t>(n))) {
        t->TooLarge = true;
        return 0;
    }
    t->Response->FDocument.write(data, static_cast<std::streamsize>(n));
    return n;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<TfxTransfer*>(user);
    if (t->Sent == 0)
        t->AnswersAtSend = t->Answers;
    const size_t n = std::min(size * count, t->Body->size() - t->Sent);
    std::memcpy(buffer, t->Body->data() + t->Sent, n);
    t->Sent += n;
    return n;
}

// Going back in the body is sending it again: fine after an answer (a
// proxy's 407 kept the request to itself), refused when the connection died
// without one.
int SeekBody(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<TfxTransfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t->Body->size())
        return CURL_SEEKFUNC_FAIL;
    if (t->Sent > 0 && t->Answers == t->AnswersAtSend) {
        t->ResendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    t->Sent = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TfxTransfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        ++t->Answers;
    t->Watch.Received(static_cast<int64_t>(line.size()));
    t->Response->HeaderLine(line);
    constexpr std::string_view length = "content-length:";
    if (line.size() > length.size() && SameTextAscii(line.substr(0, length.size()), length)) {
        std::string_view v = line.substr(length.size());
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        int64_t n = -1;
        std::from_chars(v.data(), v.data() + v.size(), n);
        t->Announced = n;
    }
    return line.size();
}

// Called about once a second even while nothing arrives: a non-zero result
// ends the transfer.
int CheckProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TfxTransfer*>(user)->Watch.CheckExpired() ? 1 : 0;
}

// A transfer whose connection ended, or was found dead, before any byte of
// an answer came back.
bool EndedBeforeAnswer(const TfxTransfer& t) {
    if (t.Answers != 0 || t.Watch.AnswerBegun())
        return false;
    return t.ResendRefused || t.Code == CURLE_GOT_NOTHING || t.Code == CURLE_SEND_ERROR ||
           t.Code == CURLE_RECV_ERROR;
}

struct CurlHandle {
    CURL* h = Curl().EasyInit();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        Curl().SlistFreeAll(headers);
        Curl().EasyCleanup(h);
    }
    void AddHeader(const std::string& line) {
        curl_slist* next = Curl().SlistAppend(headers, line.c_str());
        if (next == nullptr)
            throw EfxHttpError("Out of memory building request headers");
        headers = next;
    }
};

// Open connections, name lookups and TLS sessions outlive each request's
// client, the way the system's HTTP component keeps them per process: a new
// client per request must not mean a new TCP connection per request. libcurl
// does not allow one connection cache under concurrent transfers, so each
// cache serves one request at a time, like the default back end's pool.
class TfxConnectionCache {
public:
    TfxConnectionCache() {
        FShare = Curl().ShareInit();
        if (FShare == nullptr)
            throw EfxHttpError("Cannot create the HTTP connection cache");
        Curl().ShareSetopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        Curl().ShareSetopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        Curl().ShareSetopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~TfxConnectionCache() { Curl().ShareCleanup(FShare); }
    TfxConnectionCache(const TfxConnectionCache&) = delete;
    TfxConnectionCache& operator=(const TfxConnectionCache&) = delete;

    CURLSH* Share() const { return FShare; }
    bool Busy = false;

private:
    CURLSH* FShare = nullptr;
};

class TfxConnectionCaches {
public:
    // A cache no other request uses, handed back when the lease ends (after
    // the request's client is gone).
    class Lease {
    public:
        Lease(TfxConnectionCaches& owner, TfxConnectionCache& cache)
            : FOwner(owner), FCache(cache) {}
        ~Lease() {
            std::lock_guard lock(FOwner.FLock);
            FCache.Busy = false;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        CURLSH* Share() const { return FCache.Share(); }

    private:
        TfxConnectionCaches& FOwner;
        TfxConnectionCache& FCache;
    };

    TfxConnectionCaches() { Curl(); }

    // The most recently added idle cache, whose connection is likeliest
    // still open; a new one when all are busy.
    std::unique_ptr<Lease> Take() {
        std::lock_guard lock(FLock);
        TfxConnectionCache* cache = nullptr;
        for (auto it = FCaches.rbegin(); it != FCaches.rend() && cache == nullptr; ++it)
            if (!(*it)->Busy)
                cache = it->get();
        if (cache == nullptr) {
            FCaches.push_back(std::make_unique<TfxConnectionCache>());
            cache = FCaches.back().get();
        }
        cache->Busy = true;
        return std::make_unique<Lease>(*this, *cache);
    }

private:
    std::mutex FLock;
    std::vector<std::unique_ptr<TfxConnectionCache>> FCaches;
};

class TfxHttpLib : public IfxHttpLib {
public:
    TfxHttpLib(TfxTlsSettings tls, TfxTransferLimits limits)
        : FTls(std::move(tls)), FLimits(limits) {}

    void DoRequest(const TfxHttpRequestParams& p, IfxHttpResponsePtr& Response) override {
        const bool proxied = !p.ProxyServer.empty();
        const unsigned long known = proxied ? FSignOn.Known(p) : 0;
        auto t = Transfer(p, FSignOn.Choose(p, known));
        if (proxied) {
            FSignOn.Learn(p, t->Offered);
            // What the proxy offers is news: choose again, once. The proxy
            // kept the request to itself, so nothing runs twice.
            if (!p.ProxyAutoAuth && t->ProxyRefused() && t->Offered != 0 && t->Offered != known)
                t = Transfer(p, FSignOn.Choose(p, t->Offered));
        }
        if (t->Code != CURLE_OK) {
            const std::string text = t->ConnectCode == 407 && proxied
                                         ? FSignOn.RefusalText(p, t->Response->FHeaders)
                                         : t->ErrorText;
            throw EfxSystemError(
                text + "\rError code: " + std::to_string(static_cast<int32_t>(t->Code)),
                static_cast<int32_t>(t->Code), EndedBeforeAnswer(*t));
        }
        if (t->Response->FStatus == 407 && proxied)
            t->Response->FStatusText = FSignOn.RefusalText(p, t->Response->FHeaders);
        else if (t->Response->FStatusText.empty())
            t->Response->FStatusText = Poco::Net::HTTPResponse::getReasonForStatus(
                static_cast<Poco::Net::HTTPResponse::HTTPStatus>(t->Response->FStatus));
        Response = std::move(t->Response);
    }

    bool SameError(const std::exception& E, int32_t AErrCode) override {
        const auto* e = dynamic_cast<const EfxSystemError*>(&E);
        if (AErrCode == fxErrNoAnswer)
            return e != nullptr && e->BeforeAnswer;
        if (AErrCode != fxErrNoConnection && AErrCode != fxErrRefused)
            return false;
        if (AErrCode == fxErrNoConnection && dynamic_cast<const EfxAnswerStalled*>(&E) != nullptr)
            return true;
        return e != nullptr && e->ErrorCode == static_cast<int32_t>(CURLE_COULDNT_CONNECT);
    }

private:
    // One transfer with the given proxy sign-on; a stalled or oversized
    // answer raises here, any other failure is left in the result.
    std::unique_ptr<TfxTransfer> Transfer(const TfxHttpRequestParams& p,
                                          const TfxCurlProxyChoice& signOn) {
        const auto cache = FCaches.Take(); // outlives the client below
        CurlHandle c;
        if (c.h == nullptr)
            throw EfxHttpError("Cannot create an HTTP request");
        auto transfer = std::make_unique<TfxTransfer>(FLimits);
        TfxTransfer& t = *transfer;
        char errorText[CURL_ERROR_SIZE] = {};
        CURL* h = c.h;

        Curl().EasySetopt(h, CURLOPT_SHARE, cache->Share());
        Curl().EasySetopt(h, CURLOPT_URL, p.URL.c_str());
        Curl().EasySetopt(h, CURLOPT_ERRORBUFFER, errorText);
        Curl().EasySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // HTTP/1.1 as the system's component speaks it: its status lines carry
        // the reason phrase callers show, and connection-bound proxy sign-on
        // (NTLM) needs it.
        Curl().EasySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        Curl().EasySetopt(h, CURLOPT_NOSIGNAL, 1L);
        Curl().EasySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        Curl().EasySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!FTls.CAFile.empty())
            Curl().EasySetopt(h, CURLOPT_CAINFO, FTls.CAFile.c_str());
        Curl().EasySetopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
        Curl().EasySetopt(h, CURLOPT_WRITEDATA, &t);
        Curl().EasySetopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
        Curl().EasySetopt(h, CURLOPT_HEADERDATA, &t);
        // A server that takes the connection and never answers the TLS hello
        // would otherwise hold the transfer for libcurl's connection time-out;
        // the limit applies to new connections only, never to kept-alive ones.
        const bool tls = SameTextAscii(std::string_view(p.URL).substr(0, 6), "https:");
        if (tls)
            Curl().EasySetopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FLimits.StallTimeout));
        Curl().EasySetopt(h, CURLOPT_XFERINFOFUNCTION, CheckProgress);
        Curl().EasySetopt(h, CURLOPT_XFERINFODATA, &t);
        Curl().EasySetopt(h, CURLOPT_NOPROGRESS, 0L);
        // An announced length above the cap is refused before the body.
        Curl().EasySetopt(h, CURLOPT_MAXFILESIZE_LARGE,
                          static_cast<curl_off_t>(FLimits.MaxAnswerSize));

        if (SameTextAscii(p.Method, "GET")) {
            Curl().EasySetopt(h, CURLOPT_HTTPGET, 1L);
        } else {
            if (!SameTextAscii(p.Method, "POST"))
                Curl().EasySetopt(h, CURLOPT_CUSTOMREQUEST, p.Method.c_str());
            t.Body = &p.URLData;
            Curl().EasySetopt(h, CURLOPT_POST, 1L);
            Curl().EasySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(p.URLData.size()));
            Curl().EasySetopt(h, CURLOPT_READFUNCTION, ReadBody);
            Curl().EasySetopt(h, CURLOPT_READDATA, &t);
            Curl().EasySetopt(h, CURLOPT_SEEKFUNCTION, SeekBody);
            Curl().EasySetopt(h, CURLOPT_SEEKDATA, &t);
        }

        c.AddHeader("Accept-Encoding: identity");
        // Only what the caller asks for: no form type by default, no
        // 100-continue round trip.
        c.AddHeader("Expect:");
        c.AddHeader(p.ContentType.empty() ? "Content-Type:" : "Content-Type: " + p.ContentType);
        if (!p.Cookies.empty())
            c.AddHeader("Cookie: " + p.Cookies);
        if (p.CustomHeaders != nullptr) {
            for (const std::string& line : *p.CustomHeaders) {
                const auto eq = line.find('=');
                if (eq != std::string::npos)
                    c.AddHeader(line.substr(0, eq) + ": " + line.substr(eq + 1));
            }
        }
        Curl().EasySetopt(h, CURLOPT_HTTPHEADER, c.headers);

        const std::string proxy = p.ProxyServer + ":" + p.ProxyPort;
        if (!p.ProxyServer.empty()) {
            // A named proxy without a port is reached on port 80.
            Curl().EasySetopt(h, CURLOPT_PROXY,
                              p.ProxyPort.empty() ? p.ProxyServer.c_str() : proxy.c_str());
            Curl().EasySetopt(h, CURLOPT_PROXYPORT, 80L);
            // The administrator's proxy, whatever no_proxy says.
            Curl().EasySetopt(h, CURLOPT_NOPROXY, "");
            // Without credentials the proxy's 407 tells what it offers.
            if (!signOn.WithoutCredentials) {
                Curl().EasySetopt(h, CURLOPT_PROXYAUTH, signOn.Schemes);
                if (p.ProxyAutoAuth || signOn.Login != nullptr) {
                    // A Kerberos ticket, never a stored secret on the wire.
                    Curl().EasySetopt(h, CURLOPT_PROXYUSERPWD, ":");
                } else {
                    Curl().EasySetopt(h, CURLOPT_PROXYUSERNAME, p.ProxyUserName.c_str());
                    Curl().EasySetopt(h, CURLOPT_PROXYPASSWORD, p.ProxyPassword.c_str());
                }
            }
        } else {
            // Direct as configured, whatever the environment says.
            Curl().EasySetopt(h, CURLOPT_PROXY, "");
        }

        {
            TfxKerberosLogin::Use ticket(signOn.Login);
            t.Code = Curl().EasyPerform(h);
        }
        const std::string server = DisplayURL(p.URL);
        // No overall time-out is set: only the connection phase times out.
        if (tls && t.Code == CURLE_OPERATION_TIMEDOUT && t.Answers == 0)
            throw EfxAnswerStalled(t.Watch.HandshakeStallMessage(server, FLimits.StallTimeout));
        if (t.Code == CURLE_ABORTED_BY_CALLBACK && t.Watch.Stalled())
            throw EfxAnswerStalled(t.Watch.StallMessage(server));
        if (t.Code == CURLE_FILESIZE_EXCEEDED || (t.Code == CURLE_WRITE_ERROR && t.TooLarge))
            throw EfxAnswerTooLarge(t.Watch.TooLargeMessage(
                server, t.Code == CURLE_FILESIZE_EXCEEDED ? t.Announced : -1));
        t.ErrorText = errorText[0] != '\0' ? errorText : Curl().EasyStrerror(t.Code);
        if (t.ResendRefused)
            t.ErrorText = "The connection to " + server +
                          " closed before any answer; the request is not sent again, as the "
                          "server may have acted on it";
        Curl().EasyGetinfo(h, CURLINFO_HTTP_CONNECTCODE, &t.ConnectCode);
        long status = 0;
        Curl().EasyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
        t.Response->FStatus = static_cast<int>(status);
        long offered = 0;
        Curl().EasyGetinfo(h, CURLINFO_PROXYAUTH_AVAIL, &offered);
        t.Offered = static_cast<unsigned long>(offered);
        return transfer;
    }

    TfxTlsSettings FTls;
    TfxTransferLimits FLimits;
    TfxConnectionCaches FCaches;
    TfxCurlProxySignOn FSignOn;
};

} // namespace

IfxHttpLibPtr CreateWinHttpLib(const TfxTlsSettings& Tls, const TfxTransferLimits& Limits) {
    return std::make_shared<TfxHttpLib>(Tls, Limits);
}

} // namespace cu
