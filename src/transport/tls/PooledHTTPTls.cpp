// TLS of the default back end on OpenSSL, through the library's secure
// sockets; only the system's trust anchors differ between systems
// (TlsTrustRoots).
#include "transport/PooledHTTPSocket.h"
#include "transport/tls/TlsTrustRoots.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>

namespace cu {

namespace {

// Gives the library's secure socket a socket implementation of ours.
class TfxSecureSocket : public Poco::Net::SecureStreamSocket {
public:
    explicit TfxSecureSocket(Poco::Net::SocketImpl* impl) : SecureStreamSocket(impl) {}
};

// The secure socket of a session, read through the stall watch like any
// other. It connects within the connection time-out and then shakes hands
// within the stall limit: a server that takes the connection and never
// answers the hello would otherwise hold the request for the whole
// connection time-out.
class TfxTlsSocketImpl : public TfxWatchedSocketImpl<Poco::Net::SecureStreamSocketImpl> {
public:
    using TfxWatchedSocketImpl::TfxWatchedSocketImpl;

    void SetServer(std::string server) { FServer = std::move(server); }

    void connect(const Poco::Net::SocketAddress& address, const Poco::Timespan& timeout) override {
        setLazyHandshake(true);
        SecureStreamSocketImpl::connect(address, timeout);
        Handshake(timeout);
    }

    // TLS over a connected socket (a tunnel through a proxy).
    void HandshakeOverTunnel(const Poco::Timespan& timeout) {
        setLazyHandshake(true);
        connectSSL();
        Handshake(timeout);
    }

private:
    // `timeout` is the connection time-out, which bounds the handshake too.
    void Handshake(const Poco::Timespan& timeout) {
        const Poco::Timespan stall(Watch().Limits().StallTimeout, 0);
        const Poco::Timespan limit = timeout.totalSeconds() > 0 ? std::min(timeout, stall) : stall;
        setReceiveTimeout(limit);
        setSendTimeout(limit);
        int rc = 0;
        try {
            rc = completeHandshake();
        } catch (const Poco::TimeoutException&) {
            rc = Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ;
        }
        if (rc == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ ||
            rc == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_WRITE)
            throw EfxAnswerStalled(
                Watch().HandshakeStallMessage(FServer, static_cast<int>(limit.totalSeconds())));
        if (rc != 1)
            throw Poco::Net::SSLConnectionUnexpectedlyClosedException(
                "The server closed the connection during the TLS handshake");
        // A handshake of our own is not followed by the library's check of
        // the name in the server's certificate; the chain was checked during
        // the handshake, so a failure here is the name.
        try {
            verifyPeerCertificate();
        } catch (const Poco::Net::CertificateValidationException&) {
            throw Poco::Net::CertificateValidationException(
                "The server's certificate does not name the host " + getPeerHostName());
        }
        setReceiveTimeout(0);
        setSendTimeout(0);
    }

    std::string FServer;
};

class TfxTlsSession : public TfxSession<Poco::Net::HTTPSClientSession> {
public:
    TfxTlsSession(std::string server, TfxStallWatch& watch, TfxProxySignOn& signOn,
                  Poco::Net::Context::Ptr tls)
        : TfxSession(TfxSecureSocket(NewImpl(server, watch, tls))), FServer(std::move(server)),
          FWatch(watch), FTls(std::move(tls)) {
        SetSignOn(&signOn);
    }

protected:
    // Proxy credentials never go inside a tunnel: they would reach the
    // server.
    void proxyAuthenticate(Poco::Net::HTTPRequest&) override {}

    // Through a proxy: our own tunnel, signed on like any request, then TLS
    // inside it.
    void connect(const Poco::Net::SocketAddress& address) override {
        if (getProxyHost().empty()) {
            TfxSession::connect(address);
            return;
        }
        Poco::Net::StreamSocket tunnel =
            OpenProxyTunnel(getHost(), getPort(), getProxyHost(), getProxyPort(), *SignOn());
        auto* impl = new TfxTlsSocketImpl(
            FWatch, static_cast<Poco::Net::StreamSocketImpl*>(tunnel.impl()), FTls);
        impl->SetServer(FServer);
        TfxSecureSocket secure(impl);
        secure.setPeerHostName(getHost());
        impl->HandshakeOverTunnel(getTimeout());
        attachSocket(secure);
    }

private:
    static TfxTlsSocketImpl* NewImpl(const std::string& server, TfxStallWatch& watch,
                                     Poco::Net::Context::Ptr tls) {
        auto* impl = new TfxTlsSocketImpl(watch, std::move(tls));
        impl->SetServer(server);
        return impl;
    }

    std::string FServer;
    TfxStallWatch& FWatch;
    Poco::Net::Context::Ptr FTls;
};

// One TLS context per back end, made on the first https request; server
// certificates are always checked, against the system's trust anchors or the
// configured CA file instead.
class TfxIndyTls : public IfxIndyTls {
public:
    explicit TfxIndyTls(TfxTlsSettings settings) : FSettings(std::move(settings)) {}

    TfxIndySession NewSession(const std::string& server, TfxStallWatch& watch,
                              TfxProxySignOn& signOn) override {
        auto session = std::make_unique<TfxTlsSession>(server, watch, signOn, Context());
        TfxIndySession made;
        made.Body = session.get();
        made.Session = std::move(session);
        return made;
    }

private:
    Poco::Net::Context::Ptr Context() {
        std::lock_guard lock(FLock);
        if (!FContext) {
            // Strict: the relaxed mode skips the name check for a server on
            // this machine.
            Poco::Net::Context::Ptr context;
            try {
                context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                                                 FSettings.CAFile,
                                                 Poco::Net::Context::VERIFY_STRICT, 9, false);
            } catch (const Poco::Exception& e) {
                // The library's own text names neither the setting nor the file.
                throw EfxHttpError("HTTPS: the CA file of CAFile= (" + FSettings.CAFile +
                                   ") cannot be used: " + e.displayText());
            }
            // Set here rather than left to a configuration file of the
            // machine, which the Windows build does not read: TLS 1.2 and
            // newer, keys and digests of at least 112 bits of strength.
            context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
            SSL_CTX_set_security_level(context->sslContext(), 2);
            if (FSettings.CAFile.empty())
                TrustSystemRoots(*context);
            FContext = context;
        }
        return FContext;
    }

    TfxTlsSettings FSettings;
    std::mutex FLock;
    Poco::Net::Context::Ptr FContext;
};

} // namespace

std::unique_ptr<IfxIndyTls> CreateOpenSslTls(const TfxTlsSettings& Settings) {
    return std::make_unique<TfxIndyTls>(Settings);
}

} // namespace cu
