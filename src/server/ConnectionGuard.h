#pragma once

#include "server/ConnectionLimits.h"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace cu {

// Keeps slow or idle clients from holding the server's connection threads:
// every connection is in one phase at a time, each phase but the work on a
// task has a deadline, and a watchdog thread cuts (shuts down) connections
// past theirs, which frees the thread blocked reading or writing them.
class TConnectionGuard {
public:
    TConnectionGuard(TConnectionLimits limits, std::function<void(const std::string&)> log);
    ~TConnectionGuard();
    TConnectionGuard(const TConnectionGuard&) = delete;
    TConnectionGuard& operator=(const TConnectionGuard&) = delete;

    // At accept time: false turns the connection away with a 503 answer
    // and a Retry-After. Over the per-address cap, the oldest connection of
    // that address that has not delivered a request is cut instead, if it
    // has one.
    bool Admit(const Poco::Net::StreamSocket& socket);
    // Cuts every connection and stops the watchdog.
    void Stop();

    // Phase changes of the connection served by the calling thread; they do
    // nothing on a thread that serves none.
    static void HeadReceived();
    static void BodyProgress(size_t bytes);
    static void Working();
    static void Answering(size_t bytes);
    static void Answered();
    // Whether connections wait for a thread: an answer then closes its
    // connection, which hands the thread to the next one in the queue.
    static bool OthersWaiting();

    // The TCP server over `socket` whose connections this guard watches.
    Poco::Net::TCPServer* MakeServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                                     Poco::ThreadPool& pool, const Poco::Net::ServerSocket& socket,
                                     Poco::Net::HTTPServerParams::Ptr params);

private:
    enum class TPhase { Queued, Awaiting, Body, Working, Answering };
    using TClock = std::chrono::steady_clock;
    struct TEntry {
        Poco::Net::StreamSocket Socket;
        std::string Address;
        TPhase Phase = TPhase::Queued;
        TClock::time_point Start;
        std::chrono::milliseconds Allowance{0};
        size_t Bytes = 0;
        size_t Served = 0; // requests answered on it
        // What the system had received on it when it last began to wait
        // for a request: more since then is a request on its way.
        std::optional<uint64_t> ReceivedBefore = 0;
        bool Cut = false;
    };
    struct TServing;
    class TConnection;
    class TFactory;
    class TFilter;

    // Connections are known by their socket object, which an entry keeps
    // alive: socket handles are reused as soon as the library closes them.
    using TKey = const Poco::Net::SocketImpl*;
    void Begin(TKey key);
    void End(TKey key);
    void Enter(TKey key, TPhase phase, std::chrono::milliseconds allowance);
    void AddBytes(TKey key, size_t bytes);
    void CutLocked(TEntry& e, const char* why);
    // The entry leaves the queue (gets a thread, is cut or ends).
    void Dequeued(const TEntry& e);
    // Whether the entry counts against its address's cap: it is in a
    // request or has not yet delivered its first one.
    static bool Holds(const TEntry& e);
    void DropAddress(const TEntry& e);
    bool WithoutRequest(TEntry& e);
    void TurnAway(const Poco::Net::StreamSocket& socket, const std::string& address,
                  const std::string& why);
    void Watch();
    bool RequestUnread(const TEntry& e) const;
    // Whether nothing at all has arrived on an awaiting connection since it
    // began to wait: an idle one, not a slow one.
    bool Silent(const TEntry& e) const;
    TClock::time_point Deadline(const TEntry& e) const;

    TConnectionLimits FLimits;
    std::function<void(const std::string&)> FLog;
    std::mutex FLock;
    std::condition_variable FWake;
    std::map<TKey, TEntry> FEntries;
    std::map<std::string, size_t> FPerAddress;
    std::atomic<size_t> FQueued{0}; // connections waiting for a thread, not cut
    bool FStopping = false;
    std::thread FWatchdog;
};

} // namespace cu
