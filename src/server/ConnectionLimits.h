#pragma once

#include <chrono>
#include <cstddef>

namespace cu {

struct TConnectionLimits {
    // From the connection's start, or the previous answer plus the idle
    // limit, until the request head is complete.
    std::chrono::milliseconds HeadTimeout{10000};
    // A kept-alive connection with no new request is closed after this.
    std::chrono::milliseconds IdleTimeout{10000};
    // After a grace of HeadTimeout, a body or an answer must move at least
    // this many bytes a second on average.
    size_t MinRate = 1024;
    // Connections one client address may hold in requests (being read,
    // worked on or answered, or not yet past their first request); idle
    // kept-alive ones do not count. 0 is no cap (behind a reverse proxy
    // every connection comes from the proxy). The default lets a branch
    // office of a few hundred workstations behind one NAT address through.
    size_t PerAddress = 1024;
    // Connections tracked at once, waiting ones included; more are answered
    // 503 with a Retry-After.
    size_t MaxConnections = 4096;
    // While connections wait for a thread, one that has not delivered a
    // request head this long after getting its thread gives it up: an
    // honest client's head is already in the socket's buffer by then.
    std::chrono::milliseconds BusyGrace{250};
    // A kept-alive connection idle on a thread gives it up to waiting ones
    // only after this long, and a waiting connection that has sent nothing
    // yet keeps its place as long: a client in the middle of its work sends
    // its next request at once, but a busy machine may not run it for a
    // moment, and a request cut while being sent would be lost.
    std::chrono::milliseconds IdleGrace{1000};
    // What a client turned away for want of room is told to wait, in seconds.
    int RetryAfter = 1;
    // Whether the bytes of a connection can be read before it has a thread
    // (not so under TLS), to tell a waiting honest request from a slow one.
    bool PeekHeads = true;
};

} // namespace cu
