#include "transport/PooledHTTPBackend.h"

#include "platform/TextCase.h"
#include "transport/PooledHTTPSocket.h"

#include <Poco/Net/HTTPCookie.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/URI.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <sstream>

namespace cu {

namespace {

using Poco::Net::HTTPClientSession;
using Poco::Net::HTTPRequest;
using Poco::Net::HTTPResponse;

class TfxHttpResponse : public IfxHttpResponse {
public:
    TfxHttpResponse(int statusCode, std::string statusText, TfxStrings headers, std::string cookies,
                    std::unique_ptr<std::stringstream> document)
        : FStatusCode(statusCode), FStatusText(std::move(statusText)), FHeaders(std::move(headers)),
          FCookies(std::move(cookies)), FDocument(std::move(document)) {}

    std::iostream& Document() override { return *FDocument; }
    const TfxStrings& Headers() override { return FHeaders; }
    std::string Cookies() override { return FCookies; }
    int StatusCode() override { return FStatusCode; }
    std::string StatusText() override { return FStatusText; }

private:
    int FStatusCode;
    std::string FStatusText;
    TfxStrings FHeaders;
    std::string FCookies;
    std::unique_ptr<std::stringstream> FDocument;
};

// Proxy port text: a number, or 80 for anything else.
Poco::UInt16 ProxyPortValue(const std::string& text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return 80;
    return static_cast<Poco::UInt16>(value);
}

std::string JoinCookies(const std::vector<std::pair<std::string, std::string>>& cookies) {
    std::string out;
    for (const auto& [name, value] : cookies) {
        if (!out.empty())
            out += "; ";
        out += name + "=" + value;
    }
    return out;
}

// Turns the library's failures into ours, keeping what `SameError` needs;
// `answerBegun`: some byte of the answer had arrived.
[[noreturn]] void RaiseTranslated(const std::string& where, bool answerBegun) {
    try {
        throw;
    } catch (const Poco::Exception& e) {
        const std::string text = e.displayText() + " (" + where + ")";
        if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
            throw EfxSocketError(text, ECONNREFUSED, true);
        if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
            throw EfxSocketError(text, ECONNRESET, !answerBegun);
        // A connection closed without an answer was dropped as surely as
        // one aborted.
        if (dynamic_cast<const Poco::Net::ConnectionAbortedException*>(&e) ||
            dynamic_cast<const Poco::Net::NoMessageException*>(&e))
            throw EfxSocketError(text, ECONNABORTED, !answerBegun);
        // Writing into a connection the server has closed.
        if (e.code() == EPIPE && !dynamic_cast<const Poco::Net::NetException*>(&e))
            throw EfxSocketError(text, EPIPE, !answerBegun);
        if (dynamic_cast<const Poco::Net::NetException*>(&e) ||
            dynamic_cast<const Poco::IOException*>(&e))
            throw EfxSocketError(text, 0);
        throw EfxHttpError(text);
    }
}

// Header lines "Name: value" of an answer.
TfxStrings HeaderLines(const HTTPResponse& response) {
    TfxStrings headers;
    for (const auto& [name, value] : response)
        headers.push_back(name + ": " + value);
    return headers;
}

// Reads and drops the body of an answer we do not use, so the connection
// can carry the next request; false when it is too big to bother.
bool DrainBody(std::istream& in) {
    constexpr std::streamsize kMax = 1 << 20;
    char buf[8192];
    std::streamsize total = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        total += in.gcount();
        if (total > kMax)
            return false;
    }
    return true;
}

} // namespace

// A CONNECT tunnel through the proxy to host:port, answering the proxy's
// sign-on challenges on the way.
Poco::Net::StreamSocket OpenProxyTunnel(const std::string& host, Poco::UInt16 port,
                                        const std::string& proxyHost, Poco::UInt16 proxyPort,
                                        TfxProxySignOn& signOn) {
    HTTPClientSession proxy(proxyHost, proxyPort);
    // A proxy answers CONNECT promptly; it is not the task's long wait.
    proxy.setTimeout(Poco::Timespan(60, 0));
    proxy.setKeepAlive(true);
    const std::string target = host + ":" + std::to_string(port);
    signOn.BeginRequest();
    for (;;) {
        HTTPRequest request(HTTPRequest::HTTP_CONNECT, target, HTTPRequest::HTTP_1_1);
        request.set("Host", target);
        request.set("Proxy-Connection", "keep-alive");
        signOn.Authorize(request);
        proxy.sendRequest(request);
        HTTPResponse response;
        std::istream& in = proxy.receiveResponse(response);
        if (response.getStatus() == HTTPResponse::HTTP_OK)
            return proxy.detachSocket();
        const std::string statusLine = response.getVersion() + " " +
                                       std::to_string(response.getStatus()) + " " +
                                       response.getReason();
        if (response.getStatus() != HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED)
            throw EfxProtocolError("Proxy server " + proxyHost + ":" + std::to_string(proxyPort) +
                                       " refused the connection to " + target + ": " + statusLine,
                                   static_cast<int>(response.getStatus()), "");
        if (!signOn.Challenge(HeaderLines(response)))
            throw EfxProtocolError(signOn.RefusalText(), 407, "");
        if (!DrainBody(in) || !response.getKeepAlive())
            proxy.reset();
    }
}

namespace {

class TfxHttpConnection {
public:
    TfxHttpConnection(IfxIndyTls& tls, const TfxTransferLimits& limits)
        : FTls(tls), FWatch(limits) {}
    ~TfxHttpConnection() {
        if (FSession)
            FSession->reset();
    }

    bool RequestState() const { return FRequestState; }
    void SetRequestState(bool v) { FRequestState = v; }

    void DoRequest(const TfxHttpRequestParams& AParams, IfxHttpResponsePtr& Response);

private:
    void PrepareSession(const Poco::URI& uri, const TfxHttpRequestParams& p);
    void SetCookies(const std::string& text);
    void Send(HTTPRequest& request, const TfxHttpRequestParams& p);
    Poco::Int64 ReadBody(std::istream& in, std::ostream& out, const std::string& server);

    IfxIndyTls& FTls;
    // Before the session: its socket reads through the watch.
    TfxStallWatch FWatch;
    std::atomic<bool> FRequestState = false;
    TfxProxySignOn FSignOn; // outlives FSession, which points to it
    std::unique_ptr<HTTPClientSession> FSession;
    IfxBodyReader* FBodyReader = nullptr; // the same object as FSession
    std::string FTarget;                  // scheme://host:port the session is bound to
    Poco::UInt16 FProxyPort = 80;
    std::vector<std::pair<std::string, std::string>> FCookies;
};

void TfxHttpConnection::PrepareSession(const Poco::URI& uri, const TfxHttpRequestParams& p) {
    const bool https = SameTextAscii(uri.getScheme(), "https");
    if (!https && !SameTextAscii(uri.getScheme(), "http"))
        throw EfxHttpError("Unsupported URL scheme: " + DisplayURL(uri.toString()));
    if (!p.ProxyServer.empty() && !p.ProxyPort.empty())
        FProxyPort = ProxyPortValue(p.ProxyPort);
    std::string target = uri.getScheme() + "://" + uri.getHost() + ":" +
                         std::to_string(uri.getPort()) + "|" + p.ProxyServer + ":" +
                         std::to_string(FProxyPort);
    if (!FSession || target != FTarget) {
        // A client follows the address of each request; an open connection to
        // another server or proxy is of no use.
        if (https) {
            TfxIndySession made = FTls.NewSession(DisplayURL(p.URL), FWatch, FSignOn);
            FBodyReader = made.Body;
            FSession = std::move(made.Session);
        } else {
            auto session = std::make_unique<TfxSession<HTTPClientSession>>(Poco::Net::StreamSocket(
                new TfxWatchedSocketImpl<Poco::Net::StreamSocketImpl>(FWatch)));
            session->SetSignOn(&FSignOn);
            FBodyReader = session.get();
            FSession = std::move(session);
        }
        FSession->setHost(uri.getHost());
        FSession->setPort(uri.getPort());
        FSession->setKeepAlive(true);
        // A task may keep the server busy for long: wait for its answer as
        // long as it takes, as the system's own clients do; only connecting
        // is bounded.
        FSession->setTimeout(Poco::Timespan(60, 0), Poco::Timespan(0), Poco::Timespan(0));
        FTarget = target;
    }
    // Poco's own proxy sign-on stays off: ours answers every scheme.
    HTTPClientSession::ProxyConfig proxy;
    proxy.authMethod = HTTPClientSession::PROXY_AUTH_NONE;
    if (!p.ProxyServer.empty()) {
        proxy.host = p.ProxyServer;
        proxy.port = FProxyPort;
        FSignOn.Configure(p.ProxyServer, p.ProxyServer + ":" + std::to_string(FProxyPort),
                          p.ProxyAutoAuth, p.ProxyAutoAuth ? "" : p.ProxyUserName,
                          p.ProxyAutoAuth ? "" : p.ProxyPassword);
    }
    FSession->setProxyConfig(proxy);
}

void TfxHttpConnection::SetCookies(const std::string& text) {
    FCookies.clear();
    std::string item;
    auto flush = [&] {
        const auto eq = item.find('=');
        if (eq != std::string::npos && eq > 0)
            FCookies.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        item.clear();
    };
    for (char c : text) {
        if (c == ';' || c == ' ' || c == '\t')
            flush();
        else
            item += c;
    }
    flush();
}

void TfxHttpConnection::Send(HTTPRequest& request, const TfxHttpRequestParams& p) {
    std::ostream& out = FSession->sendRequest(request);
    if (!p.URLData.empty())
        out.write(p.URLData.data(), static_cast<std::streamsize>(p.URLData.size()));
    out.flush();
}

Poco::Int64 TfxHttpConnection::ReadBody(std::istream& in, std::ostream& out,
                                        const std::string& server) {
    char buf[65536];
    for (;;) {
        in.read(buf, sizeof buf);
        const std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        if (!FWatch.AddBody(n))
            throw EfxAnswerTooLarge(FWatch.TooLargeMessage(server));
        out.write(buf, n);
    }
    return FWatch.BodySize();
}

void TfxHttpConnection::DoRequest(const TfxHttpRequestParams& p, IfxHttpResponsePtr& Response) {
    struct Busy {
        TfxHttpConnection& c;
        explicit Busy(TfxHttpConnection& c) : c(c) { c.FRequestState = true; }
        ~Busy() { c.FRequestState = false; }
    } busy(*this);

    const bool post = SameTextAscii(p.Method, "POST");
    if (!post && !SameTextAscii(p.Method, "GET"))
        throw EfxHttpError("HTTP (INDY): invalid request method \"" + p.Method + "\"");
    if (!post && !p.URLData.empty())
        throw EfxHttpError("not impemented");

    Poco::URI uri;
    try {
        uri = Poco::URI(p.URL);
    } catch (const Poco::Exception& e) {
        throw EfxHttpError(e.displayText() + ": " + DisplayURL(p.URL));
    }
    PrepareSession(uri, p);

    SetCookies(p.Cookies);
    // Built afresh for every round: sending prefixes the URI for the proxy.
    auto makeRequest = [&] {
        HTTPRequest request(post ? HTTPRequest::HTTP_POST : HTTPRequest::HTTP_GET,
                            uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery(),
                            HTTPRequest::HTTP_1_1);
        request.setKeepAlive(true);
        request.set("Accept", "*/*");
        if (p.CustomHeaders != nullptr) {
            for (const std::string& line : *p.CustomHeaders) {
                const auto eq = line.find('=');
                if (eq != std::string::npos)
                    request.set(line.substr(0, eq), line.substr(eq + 1));
            }
        }
        if (!p.ContentType.empty())
            request.setContentType(p.ContentType);
        if (post)
            request.setContentLength64(static_cast<Poco::Int64>(p.URLData.size()));
        if (!FCookies.empty())
            request.set("Cookie", JoinCookies(FCookies));
        return request;
    };
    // The proxy answers plain requests itself; a tunnel signs on when it is
    // opened.
    const bool signOnHere = !p.ProxyServer.empty() && !SameTextAscii(uri.getScheme(), "https");
    FSignOn.BeginRequest();

    try {
        HTTPResponse response;
        std::unique_ptr<std::stringstream> document;
        const std::string server = DisplayURL(p.URL);
        for (;;) {
            HTTPRequest request = makeRequest();
            response = HTTPResponse();
            std::istream* in = nullptr;
            // An idle kept-alive connection that has anything to read was
            // closed by the server: open a fresh one rather than write into it.
            if (FSession->connected() &&
                FSession->socket().poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ))
                FSession->reset();
            const bool reused = FSession->connected();
            try {
                Send(request, p);
                FWatch.Begin();
                in = &FSession->receiveResponse(response);
            } catch (const Poco::Exception& e) {
                // One closed under our feet all the same fails before any
                // answer arrives. A GET goes once more on a fresh connection;
                // a POST never does: the server may have read it and run the
                // task, and a second copy would run it twice.
                const bool nothingReceived =
                    dynamic_cast<const Poco::Net::NoMessageException*>(&e) != nullptr ||
                    dynamic_cast<const Poco::Net::ConnectionResetException*>(&e) != nullptr ||
                    dynamic_cast<const Poco::Net::ConnectionAbortedException*>(&e) != nullptr;
                if (!reused || !nothingReceived || post || FWatch.Stalled())
                    throw;
                FSession->reset();
                request = makeRequest();
                response = HTTPResponse();
                Send(request, p);
                FWatch.Begin();
                in = &FSession->receiveResponse(response);
            }

            if (response.hasContentLength() &&
                response.getContentLength64() > FWatch.Limits().MaxAnswerSize)
                throw EfxAnswerTooLarge(
                    FWatch.TooLargeMessage(server, response.getContentLength64()));
            // An announced body goes into room made for it at once, not
            // into a buffer that grows and is copied on the way.
            Poco::Int64 received = 0;
            if (response.getChunkedTransferEncoding()) {
                document = std::make_unique<std::stringstream>();
                received = FBodyReader->ReadChunkedBody(*document, FWatch, server);
            } else if (response.hasContentLength()) {
                std::string room;
                received =
                    FBodyReader->ReadFixedBody(room, response.getContentLength64(), FWatch, server);
                document = std::make_unique<std::stringstream>(std::move(room));
            } else {
                document = std::make_unique<std::stringstream>();
                received = ReadBody(*in, *document, server);
            }
            // The body stream swallows the failures of its reads.
            if (FWatch.Stalled())
                throw EfxAnswerStalled(FWatch.StallMessage(server));
            if (response.hasContentLength() && received != response.getContentLength64())
                throw EfxSocketError("Connection closed after " + std::to_string(received) +
                                         " of " + std::to_string(response.getContentLength64()) +
                                         " bytes of the answer: " + server,
                                     0);
            if (!signOnHere ||
                response.getStatus() != HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED)
                break;
            // The proxy kept the request to itself: sending it again after
            // signing on cannot run anything twice.
            if (!FSignOn.Challenge(HeaderLines(response)))
                throw EfxProtocolError(FSignOn.RefusalText(), 407, "");
            if (!response.getKeepAlive())
                FSession->reset();
        }

        const int status = static_cast<int>(response.getStatus());
        const std::string statusLine =
            response.getVersion() + " " + std::to_string(status) + " " + response.getReason();
        const bool success = status / 100 == 2;
        const bool redirect = status / 100 == 3 && status != 304 && response.has("Location");
        if (!success && !redirect) {
            EfxProtocolError error(statusLine, status, document->str());
            error.RetryAfter = response.get("Retry-After", "");
            throw error;
        }

        std::vector<Poco::Net::HTTPCookie> serverCookies;
        response.getCookies(serverCookies);
        for (const auto& c : serverCookies) {
            std::erase_if(FCookies, [&](const auto& kv) { return kv.first == c.getName(); });
            if (c.getMaxAge() != 0)
                FCookies.emplace_back(c.getName(), c.getValue());
        }
        Response = std::make_shared<TfxHttpResponse>(status, statusLine, HeaderLines(response),
                                                     JoinCookies(FCookies), std::move(document));
        FWatch.End();
    } catch (...) {
        // Sending happens before the watch is armed for the answer.
        const bool answerBegun = FWatch.AnswerBegun();
        FWatch.End();
        FSession->reset();
        try {
            throw;
        } catch (const EfxHttpError&) {
            throw;
        } catch (const Poco::Exception&) {
            if (FWatch.Stalled())
                throw EfxAnswerStalled(FWatch.StallMessage(DisplayURL(p.URL)));
            RaiseTranslated(DisplayURL(p.URL) + (p.ProxyServer.empty()
                                                     ? std::string()
                                                     : " through proxy " + p.ProxyServer + ":" +
                                                           std::to_string(FProxyPort)),
                            answerBegun);
        }
    }
}

class TfxHttpLib : public IfxHttpLib {
public:
    TfxHttpLib(TfxTlsSettings tls, TfxTransferLimits limits)
        : FTls(CreateIndyTls(tls)), FLimits(limits) {}

    ~TfxHttpLib() override {
        std::lock_guard lock(FLock);
        FConnections.clear();
    }

    void DoRequest(const TfxHttpRequestParams& AParams, IfxHttpResponsePtr& Response) override {
        TfxHttpConnection* client = nullptr;
        {
            std::lock_guard lock(FLock);
            for (auto it = FConnections.rbegin(); it != FConnections.rend(); ++it) {
                if (!(*it)->RequestState()) {
                    client = it->get();
                    break;
                }
            }
            if (client == nullptr) {
                FConnections.push_back(std::make_unique<TfxHttpConnection>(*FTls, FLimits));
                client = FConnections.back().get();
            }
            client->SetRequestState(true);
        }
        client->DoRequest(AParams, Response);
    }

    bool SameError(const std::exception& E, int32_t AErrCode) override {
        const auto* e = dynamic_cast<const EfxSocketError*>(&E);
        if (AErrCode == fxErrRefused)
            return e != nullptr && e->LastError == ECONNREFUSED;
        if (AErrCode == fxErrNoAnswer)
            return e != nullptr && e->BeforeAnswer &&
                   (e->LastError == ECONNABORTED || e->LastError == ECONNRESET ||
                    e->LastError == EPIPE);
        if (AErrCode != fxErrNoConnection)
            return false;
        if (dynamic_cast<const EfxAnswerStalled*>(&E) != nullptr)
            return true;
        return e != nullptr && (e->LastError == ECONNABORTED || e->LastError == ECONNRESET ||
                                e->LastError == ECONNREFUSED);
    }

private:
    std::unique_ptr<IfxIndyTls> FTls;
    TfxTransferLimits FLimits;
    std::mutex FLock;
    std::vector<std::unique_ptr<TfxHttpConnection>> FConnections;
};

} // namespace

IfxHttpLibPtr CreateIndyHttpLib(const TfxTlsSettings& Tls, const TfxTransferLimits& Limits) {
    // The library's sockets need the system's network layer started, which
    // its static form does not do by itself (nothing to start on POSIX).
    static const bool networkStarted = [] {
        Poco::Net::initializeNetwork();
        return true;
    }();
    (void)networkStarted;
    return std::make_shared<TfxHttpLib>(Tls, Limits);
}

} // namespace cu
