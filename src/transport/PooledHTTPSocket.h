#pragma once

// Pieces of the default back end ("INDY") that its plain and its TLS
// connections share; the TLS part is per platform (PooledHTTPTls.cpp).

#include "transport/ProxySignOn.h"
#include "transport/TransferLimits.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>

namespace cu {

// A socket whose reads are bounded by the stall watch of the request in
// progress: each read waits only as long as the watch allows, so a trickle
// or a silence past the limit ends in a time-out the request turns into a
// lost connection.
template <class Impl> class TfxWatchedSocketImpl : public Impl {
public:
    template <class... Args>
    explicit TfxWatchedSocketImpl(TfxStallWatch& watch, Args&&... args)
        : Impl(std::forward<Args>(args)...), FWatch(watch) {}

    using Impl::receiveBytes;
    int receiveBytes(void* buffer, int length, int flags = 0) override {
        if (!FWatch.Armed()) {
            SetWait(std::nullopt);
            return Impl::receiveBytes(buffer, length, flags);
        }
        for (;;) {
            const auto wait = FWatch.NextWait();
            if (wait && wait->count() <= 0) {
                FWatch.MarkStalled();
                throw Poco::TimeoutException("The answer stalled");
            }
            SetWait(wait);
            int n = 0;
            try {
                n = Impl::receiveBytes(buffer, length, flags);
            } catch (const Poco::TimeoutException&) {
                // The socket's limit may be shorter than what the watch
                // still allows (it is not set again for every read).
                const auto left = FWatch.NextWait();
                if (!left || left->count() > 0)
                    continue;
                FWatch.MarkStalled();
                throw;
            }
            FWatch.Received(n);
            return n;
        }
    }

protected:
    TfxStallWatch& Watch() const { return FWatch; }

private:
    // Setting the socket's limit is a system call; while data flows the
    // wait left hardly changes, so the limit is set again only when it
    // would let a read wait clearly longer than the watch allows (a sixty-
    // fourth more at most) or there is none where one is wanted.
    void SetWait(std::optional<std::chrono::milliseconds> wait) {
        if (!wait) {
            if (FWaitMs != 0)
                Apply(0);
            return;
        }
        // Zero would mean no limit at all.
        const long long ms = std::max<long long>(1, wait->count());
        if (FWaitMs == 0 || FWaitMs > ms + ms / 64)
            Apply(ms);
    }

    void Apply(long long ms) {
        this->setReceiveTimeout(Poco::Timespan(ms * 1000));
        FWaitMs = ms;
    }

    TfxStallWatch& FWatch;
    long long FWaitMs = 0; // the socket's receive limit as last set; 0: none
};

// The library ends a chunked body cut short as if it were complete, and
// reads an announced one in blocks of 4 KiB, a system call each; these
// sessions read both themselves: a cut is an error, and an announced body
// goes from the connection straight into its room in large reads.
class IfxBodyReader {
public:
    virtual ~IfxBodyReader() = default;
    virtual Poco::Int64 ReadChunkedBody(std::ostream& out, TfxStallWatch& watch,
                                        const std::string& server) = 0;
    // Up to `length` bytes into `out` (resized to what arrived); fewer only
    // when the connection ends first.
    virtual Poco::Int64 ReadFixedBody(std::string& out, Poco::Int64 length, TfxStallWatch& watch,
                                      const std::string& server) = 0;
};

// A client session that signs on at a proxy with our sign-on and reads
// answer bodies itself.
template <class Base> class TfxSession : public Base, public IfxBodyReader {
public:
    using Base::Base;

    void SetSignOn(TfxProxySignOn* signOn) { FSignOn = signOn; }

    Poco::Int64 ReadChunkedBody(std::ostream& out, TfxStallWatch& watch,
                                const std::string& server) override {
        Poco::Int64 total = 0;
        char buf[8192];
        for (;;) {
            const std::string line = Line();
            size_t size = 0;
            const auto [end, ec] =
                std::from_chars(line.data(), line.data() + line.size(), size, 16);
            if (ec != std::errc() || end == line.data())
                throw Poco::Net::MessageException("Invalid chunk size in the answer: " + line);
            if (size == 0)
                break;
            while (size > 0) {
                const int n =
                    this->read(buf, static_cast<std::streamsize>(std::min(size, sizeof buf)));
                if (n <= 0)
                    throw Poco::Net::MessageException(
                        "Connection closed inside a chunk of the answer");
                if (!watch.AddBody(n))
                    throw EfxAnswerTooLarge(watch.TooLargeMessage(server));
                out.write(buf, n);
                size -= static_cast<size_t>(n);
                total += n;
            }
            if (!Line().empty())
                throw Poco::Net::MessageException("Chunk of the answer longer than announced");
        }
        // Trailer lines up to the empty one; a peer that closes here has
        // still sent the whole body.
        while (this->peek() != std::char_traits<char>::eof() && !Line().empty()) {
        }
        return total;
    }

    Poco::Int64 ReadFixedBody(std::string& out, Poco::Int64 length, TfxStallWatch& watch,
                              const std::string& server) override {
        if (!watch.AddBody(length))
            throw EfxAnswerTooLarge(watch.TooLargeMessage(server, length));
        // Room for the whole body at once, but filled (and so taken from
        // the system) only slice by slice as bytes come: a server that
        // announces the largest answer allowed and sends little costs
        // little.
        out.clear();
        out.reserve(static_cast<size_t>(length));
        constexpr size_t slice = size_t(1) << 20;
        size_t got = 0;
        while (got < static_cast<size_t>(length)) {
            out.resize(got + std::min(static_cast<size_t>(length) - got, slice));
            // What the session already holds comes first, then the socket
            // fills the room directly.
            const int n =
                this->read(out.data() + got, static_cast<std::streamsize>(out.size() - got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
            out.resize(got);
        }
        out.resize(got);
        return static_cast<Poco::Int64>(got);
    }

protected:
    void proxyAuthenticate(Poco::Net::HTTPRequest& request) override {
        FSignOn->Authorize(request);
    }

    TfxProxySignOn* SignOn() const { return FSignOn; }

private:
    TfxProxySignOn* FSignOn = nullptr;

    // One line without its CR LF; the end of the connection before the line
    // feed means the answer was cut.
    std::string Line() {
        std::string line;
        for (;;) {
            const int ch = this->get();
            if (ch == std::char_traits<char>::eof())
                throw Poco::Net::MessageException("Connection closed inside the chunked answer");
            if (ch == '\n')
                break;
            if (line.size() > 4096)
                throw Poco::Net::MessageException("Chunk header line too long");
            line += static_cast<char>(ch);
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
};

// A CONNECT tunnel through the proxy to host:port, answering the proxy's
// sign-on challenges on the way.
Poco::Net::StreamSocket OpenProxyTunnel(const std::string& host, Poco::UInt16 port,
                                        const std::string& proxyHost, Poco::UInt16 proxyPort,
                                        TfxProxySignOn& signOn);

// A new session and its body reader (the same object).
struct TfxIndySession {
    std::unique_ptr<Poco::Net::HTTPClientSession> Session;
    IfxBodyReader* Body = nullptr;
};

// The https side of the back end: sessions that check the server's
// certificate against the system store or the configured CA file.
class IfxIndyTls {
public:
    virtual ~IfxIndyTls() = default;
    // A session for `server` (a URL as messages show it) whose reads go
    // through `watch`; raises EfxHttpError when this system offers no TLS
    // here.
    virtual TfxIndySession NewSession(const std::string& server, TfxStallWatch& watch,
                                      TfxProxySignOn& signOn) = 0;
};

// The https side made when the first https request needs it: on Linux from
// a module of its own, so that plain runs never map the TLS libraries.
std::unique_ptr<IfxIndyTls> CreateIndyTls(const TfxTlsSettings& Settings);
// The https side over OpenSSL itself (transport/tls).
std::unique_ptr<IfxIndyTls> CreateOpenSslTls(const TfxTlsSettings& Settings);
// What the TLS module exports, by this name.
using TTlsModuleEntry = IfxIndyTls* (*)(const TfxTlsSettings* Settings);
inline constexpr const char* TlsModuleEntryName = "CuCreateOpenSslTls";

} // namespace cu
