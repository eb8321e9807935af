#include "server/ConnectionGuard.h"

#include "server/PeekedHead.h"
#include "server/ReceivedBytes.h"

#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/TCPServerConnection.h>

#include <Poco/Net/SocketDefs.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace cu {
namespace {

using std::chrono::milliseconds;

// The guard and socket of the connection the calling thread serves.
struct TCurrent {
    TConnectionGuard* Guard = nullptr;
    const Poco::Net::SocketImpl* Key = nullptr;
};
thread_local TCurrent Current;

milliseconds AtRate(size_t bytes, size_t rate) {
    return milliseconds(rate == 0 ? 0 : static_cast<int64_t>(bytes * 1000 / rate));
}

} // namespace

// What every connection is served with.
struct TConnectionGuard::TServing {
    TConnectionGuard& Guard;
    Poco::Net::HTTPServerParams::Ptr Params;
    Poco::Net::HTTPRequestHandlerFactory::Ptr Handlers;
};

// One HTTP connection, served as the library serves it, between the
// guard's Begin and End.
class TConnectionGuard::TConnection : public Poco::Net::TCPServerConnection {
public:
    TConnection(const Poco::Net::StreamSocket& socket, std::shared_ptr<const TServing> serving)
        : TCPServerConnection(socket), FServing(std::move(serving)) {}

    void run() override {
        TConnectionGuard& guard = FServing->Guard;
        const Poco::Net::SocketImpl* key = socket().impl();
        guard.Begin(key);
        Current = {&guard, key};
        // A first head seen whole before the library takes it from the
        // socket leaves no moment in which the connection looks as if it
        // had sent nothing.
        if (guard.FLimits.PeekHeads && AwaitWholeHead(socket(), guard.FLimits.HeadTimeout))
            HeadReceived();
        try {
            Poco::Net::HTTPServerConnection(socket(), FServing->Params, FServing->Handlers).run();
        } catch (...) {
            // A cut or dropped connection ends here; nothing to answer.
        }
        Current = {};
        guard.End(key);
    }

private:
    std::shared_ptr<const TServing> FServing;
};

class TConnectionGuard::TFactory : public Poco::Net::TCPServerConnectionFactory {
public:
    explicit TFactory(std::shared_ptr<const TServing> serving) : FServing(std::move(serving)) {}
    Poco::Net::TCPServerConnection*
    createConnection(const Poco::Net::StreamSocket& socket) override {
        return new TConnection(socket, FServing);
    }

private:
    std::shared_ptr<const TServing> FServing;
};

class TConnectionGuard::TFilter : public Poco::Net::TCPServerConnectionFilter {
public:
    explicit TFilter(TConnectionGuard& guard) : FGuard(guard) {}
    bool accept(const Poco::Net::StreamSocket& socket) override { return FGuard.Admit(socket); }

private:
    TConnectionGuard& FGuard;
};

TConnectionGuard::TConnectionGuard(TConnectionLimits limits,
                                   std::function<void(const std::string&)> log)
    : FLimits(limits), FLog(std::move(log)) {
    FWatchdog = std::thread([this] { Watch(); });
}

TConnectionGuard::~TConnectionGuard() {
    Stop();
}

Poco::Net::TCPServer*
TConnectionGuard::MakeServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                             Poco::ThreadPool& pool, const Poco::Net::ServerSocket& socket,
                             Poco::Net::HTTPServerParams::Ptr params) {
    // The guard bounds what waits, so the library's own queue never refuses
    // (a connection it dropped would stay counted here).
    params->setMaxQueued(static_cast<int>(FLimits.MaxConnections) + 1);
    params->setTimeout(Poco::Timespan(FLimits.HeadTimeout.count() * 1000));
    params->setKeepAliveTimeout(Poco::Timespan(FLimits.IdleTimeout.count() * 1000));
    auto* server = new Poco::Net::TCPServer(
        new TFactory(std::make_shared<const TServing>(TServing{*this, params, std::move(factory)})),
        pool, socket, params);
    server->setConnectionFilter(new TFilter(*this));
    return server;
}

bool TConnectionGuard::Admit(const Poco::Net::StreamSocket& socket) {
    std::string address;
    try {
        address = socket.peerAddress().host().toString();
    } catch (const Poco::Exception&) {
        return false;
    }
    std::lock_guard lock(FLock);
    if (FStopping)
        return false;
    if (FEntries.size() >= FLimits.MaxConnections) {
        TurnAway(socket, address,
                 "the server holds " + std::to_string(FEntries.size()) + " connections");
        return false;
    }
    // Looked up afresh after a cut: the cut may erase the address's count.
    if (const size_t count = FPerAddress[address];
        FLimits.PerAddress > 0 && count >= FLimits.PerAddress) {
        TEntry* oldest = nullptr;
        for (auto& [key, e] : FEntries)
            if (!e.Cut && e.Address == address && (!oldest || e.Start < oldest->Start) &&
                WithoutRequest(e))
                oldest = &e;
        if (!oldest) {
            TurnAway(socket, address,
                     "the client address holds " + std::to_string(count) + " requests");
            return false;
        }
        CutLocked(*oldest, "the client address holds too many connections");
    }
    TEntry e;
    e.Socket = socket;
    e.Address = address;
    e.Start = TClock::now();
    e.Allowance = FLimits.IdleTimeout + FLimits.HeadTimeout;
    FEntries[socket.impl()] = std::move(e);
    ++FPerAddress[address];
    ++FQueued;
    return true;
}

// A connection that has not delivered a request yet: a new one without a
// whole head, waiting for a thread or on one.
bool TConnectionGuard::WithoutRequest(TEntry& e) {
    // A whole head in the socket is a request its thread has not read yet.
    return (e.Phase == TPhase::Queued || (e.Phase == TPhase::Awaiting && e.Served == 0)) &&
           PeekHead(e.Socket) != THead::Whole;
}

// No room: the client is told so in an answer and asked to come back,
// rather than finding its connection closed with no word.
void TConnectionGuard::TurnAway(const Poco::Net::StreamSocket& socket, const std::string& address,
                                const std::string& why) {
    const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + std::to_string(FLimits.RetryAfter) +
        "\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 13\r\nConnection: close\r\n\r\nserver busy\r\n";
    try {
        Poco::Net::StreamSocket s(socket);
        // What the client sent already is read, so the close does not reset
        // the connection under the answer.
        char buf[8192];
        for (int n = s.available(); n > 0; n = s.available())
            if (s.receiveBytes(buf, std::min(n, static_cast<int>(sizeof buf))) <= 0)
                break;
        s.sendBytes(answer.data(), static_cast<int>(answer.size()));
        s.shutdownSend();
    } catch (const Poco::Exception&) {
        // Gone already: nothing to tell.
    }
    if (FLog)
        FLog(address + " connection turned away (503): " + why);
}

void TConnectionGuard::Begin(TKey key) {
    Enter(key, TPhase::Awaiting, FLimits.HeadTimeout);
}

void TConnectionGuard::Dequeued(const TEntry& e) {
    if (e.Phase == TPhase::Queued && !e.Cut)
        --FQueued;
}

bool TConnectionGuard::Holds(const TEntry& e) {
    return !e.Cut && !(e.Phase == TPhase::Awaiting && e.Served > 0);
}

void TConnectionGuard::DropAddress(const TEntry& e) {
    if (const auto a = FPerAddress.find(e.Address); a != FPerAddress.end() && --a->second == 0)
        FPerAddress.erase(a);
}

void TConnectionGuard::End(TKey key) {
    std::lock_guard lock(FLock);
    const auto it = FEntries.find(key);
    if (it == FEntries.end())
        return;
    if (Holds(it->second))
        DropAddress(it->second);
    Dequeued(it->second);
    FEntries.erase(it);
}

void TConnectionGuard::Enter(TKey key, TPhase phase, milliseconds allowance) {
    std::lock_guard lock(FLock);
    const auto it = FEntries.find(key);
    if (it == FEntries.end())
        return;
    const bool held = Holds(it->second);
    Dequeued(it->second);
    if (it->second.Phase == TPhase::Answering && phase == TPhase::Awaiting)
        ++it->second.Served;
    it->second.Phase = phase;
    if (phase == TPhase::Awaiting && it->second.Served > 0)
        it->second.ReceivedBefore = ReceivedBytes(it->second.Socket.impl()->sockfd());
    if (held && !Holds(it->second))
        DropAddress(it->second);
    else if (!held && Holds(it->second))
        ++FPerAddress[it->second.Address];
    it->second.Start = TClock::now();
    it->second.Allowance = allowance;
    it->second.Bytes = 0;
}

void TConnectionGuard::AddBytes(TKey key, size_t bytes) {
    std::lock_guard lock(FLock);
    if (const auto it = FEntries.find(key); it != FEntries.end())
        it->second.Bytes += bytes;
}

void TConnectionGuard::HeadReceived() {
    if (Current.Guard)
        Current.Guard->Enter(Current.Key, TPhase::Body, Current.Guard->FLimits.HeadTimeout);
}

void TConnectionGuard::BodyProgress(size_t bytes) {
    if (Current.Guard)
        Current.Guard->AddBytes(Current.Key, bytes);
}

void TConnectionGuard::Working() {
    if (Current.Guard)
        Current.Guard->Enter(Current.Key, TPhase::Working, milliseconds(0));
}

void TConnectionGuard::Answering(size_t bytes) {
    if (TConnectionGuard* g = Current.Guard)
        g->Enter(Current.Key, TPhase::Answering,
                 g->FLimits.HeadTimeout + AtRate(bytes, g->FLimits.MinRate));
}

bool TConnectionGuard::OthersWaiting() {
    return Current.Guard && Current.Guard->FQueued.load() > 0;
}

void TConnectionGuard::Answered() {
    if (TConnectionGuard* g = Current.Guard)
        g->Enter(Current.Key, TPhase::Awaiting, g->FLimits.IdleTimeout + g->FLimits.HeadTimeout);
}

TConnectionGuard::TClock::time_point TConnectionGuard::Deadline(const TEntry& e) const {
    // A body earns time with every byte, so only a too slow average counts.
    const milliseconds earned =
        e.Phase == TPhase::Body ? AtRate(e.Bytes, FLimits.MinRate) : milliseconds(0);
    return e.Start + e.Allowance + earned;
}

void TConnectionGuard::CutLocked(TEntry& e, const char* why) {
    if (Holds(e))
        DropAddress(e);
    Dequeued(e);
    e.Cut = true;
    try {
        e.Socket.shutdown();
    } catch (const Poco::Exception&) {
        // Already closed by the peer: nothing left to free.
    }
    if (FLog && why)
        FLog(e.Address + " connection cut: " + why);
}

// Bytes in the socket that its thread has not read yet are a request on its
// way, late only because the thread has not been run; a first head that its
// thread waits to see whole is not, while it is partial.
bool TConnectionGuard::RequestUnread(const TEntry& e) const {
    const THead head = PeekHead(e.Socket);
    return head == THead::Whole ||
           (head == THead::Partial && !(FLimits.PeekHeads && e.Served == 0));
}

bool TConnectionGuard::Silent(const TEntry& e) const {
    const std::optional<uint64_t> now = ReceivedBytes(e.Socket.impl()->sockfd());
    // Where the system does not tell, only the longer grace is safe.
    return !now || !e.ReceivedBefore || *now == *e.ReceivedBefore;
}

void TConnectionGuard::Watch() {
    std::unique_lock lock(FLock);
    while (!FStopping) {
        FWake.wait_for(lock, milliseconds(100));
        const auto now = TClock::now();
        // Cut connections still in the queue wait for nothing.
        size_t waiting =
            static_cast<size_t>(std::count_if(FEntries.begin(), FEntries.end(), [](const auto& fe) {
                return fe.second.Phase == TPhase::Queued && !fe.second.Cut;
            }));
        for (auto& [key, e] : FEntries) {
            if (e.Cut || e.Phase == TPhase::Working)
                continue;
            const bool overdue = now - e.Start > FLimits.BusyGrace;
            // A connection on which nothing has arrived since it began to
            // wait (a client between two requests, or one the system has not
            // run since it connected) keeps its thread a while longer, as its
            // request may be on the way; one that sends its head in pieces
            // does not.
            const auto idleLong = [&] {
                return now - e.Start > std::max(FLimits.BusyGrace, FLimits.IdleGrace) || !Silent(e);
            };
            if (now > Deadline(e))
                CutLocked(e, e.Phase == TPhase::Body        ? "request body too slow"
                             : e.Phase == TPhase::Answering ? "answer not taken in time"
                                                            : "no complete request in time");
            else if (waiting > 0 && e.Phase == TPhase::Awaiting && overdue && idleLong() &&
                     !RequestUnread(e)) {
                CutLocked(e, "idle while others wait for a thread");
                --waiting;
            } else if (e.Phase == TPhase::Queued && overdue && FLimits.PeekHeads) {
                // An honest client's head arrives whole, at once; the thread
                // this one is waiting for goes to the next. One that has sent
                // nothing yet may be a client the system has not run since it
                // connected: it gets the longer grace.
                const THead head = PeekHead(e.Socket);
                if (head == THead::Partial ||
                    (head == THead::None && now - e.Start > FLimits.IdleGrace))
                    CutLocked(e, "no complete request head while waiting for a thread");
            }
        }
    }
}

void TConnectionGuard::Stop() {
    {
        std::lock_guard lock(FLock);
        if (FStopping)
            return;
        FStopping = true;
        for (auto& [key, e] : FEntries)
            if (!e.Cut)
                CutLocked(e, nullptr);
    }
    FWake.notify_all();
    if (FWatchdog.joinable())
        FWatchdog.join();
}

} // namespace cu
