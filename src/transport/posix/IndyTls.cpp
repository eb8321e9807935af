// TLS of the default back end on OpenSSL, through the library's secure
// sockets.
#include "transport/IndySession.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>

#include <mutex>

namespace cu {

namespace {

// Gives the library's secure socket a socket implementation of ours.
class TfxSecureSocket : public Poco::Net::SecureStreamSocket {
public:
    explicit TfxSecureSocket(Poco::Net::SocketImpl* impl) : SecureStreamSocket(impl) {}
};

// The secure socket of a tunnel through a proxy, read through the stall
// watch like any other.
class TfxTunnelSocketImpl : public TfxWatchedSocketImpl<Poco::Net::SecureStreamSocketImpl> {
public:
    using TfxWatchedSocketImpl::TfxWatchedSocketImpl;
    void Handshake() { connectSSL(); }
};

class TfxTlsSession : public TfxSession<Poco::Net::HTTPSClientSession> {
public:
    TfxTlsSession(TfxStallWatch& watch, TfxProxySignOn& signOn, Poco::Net::Context::Ptr tls)
        : TfxSession(TfxSecureSocket(
              new TfxWatchedSocketImpl<Poco::Net::SecureStreamSocketImpl>(watch, tls))),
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
        auto* impl = new TfxTunnelSocketImpl(
            FWatch, static_cast<Poco::Net::StreamSocketImpl*>(tunnel.impl()), FTls);
        TfxSecureSocket secure(impl);
        secure.setPeerHostName(getHost());
        impl->Handshake();
        attachSocket(secure);
    }

private:
    TfxStallWatch& FWatch;
    Poco::Net::Context::Ptr FTls;
};

// One TLS context per back end, made on the first https request; server
// certificates are always checked, against the system store or the
// configured CA file instead.
class TfxIndyTls : public IfxIndyTls {
public:
    explicit TfxIndyTls(TfxTlsSettings settings) : FSettings(std::move(settings)) {}

    TfxIndySession NewSession(const std::string&, TfxStallWatch& watch,
                              TfxProxySignOn& signOn) override {
        auto session = std::make_unique<TfxTlsSession>(watch, signOn, Context());
        TfxIndySession made;
        made.Chunked = session.get();
        made.Session = std::move(session);
        return made;
    }

private:
    Poco::Net::Context::Ptr Context() {
        std::lock_guard lock(FLock);
        if (!FContext) {
            const bool systemStore = FSettings.CAFile.empty();
            FContext =
                new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", FSettings.CAFile,
                                       Poco::Net::Context::VERIFY_RELAXED, 9, systemStore);
        }
        return FContext;
    }

    TfxTlsSettings FSettings;
    std::mutex FLock;
    Poco::Net::Context::Ptr FContext;
};

} // namespace

std::unique_ptr<IfxIndyTls> CreateIndyTls(const TfxTlsSettings& Settings) {
    return std::make_unique<TfxIndyTls>(Settings);
}

} // namespace cu
