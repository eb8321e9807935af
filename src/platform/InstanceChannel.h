#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cu {

// Requests between instances of the client, over a Unix-domain socket named
// after the instance mutex in the per-user runtime folder (so only this user
// reaches it). One process listens; any other sends.
class TInstanceChannel {
public:
    using TOnRequest = std::function<void(const std::string& request)>;

    // Starts listening; each request calls `onRequest` on the channel's own
    // thread. Null when the socket cannot be made or another live process
    // already listens under that name.
    static std::unique_ptr<TInstanceChannel> Listen(const std::string& name, TOnRequest onRequest);
    // Delivers one request; false when nobody listens.
    static bool Send(const std::string& name, const std::string& request);
    // The socket that stands for `name`.
    static std::string SocketPath(const std::string& name);

    // Stops the thread and removes the socket.
    ~TInstanceChannel();
    TInstanceChannel(const TInstanceChannel&) = delete;
    TInstanceChannel& operator=(const TInstanceChannel&) = delete;

private:
    TInstanceChannel() = default;
    void Run();

    int FListen = -1;
    int FWake[2] = {-1, -1};
    std::string FPath;
    TOnRequest FOnRequest;
    struct TThread;
    std::unique_ptr<TThread> FThread;
};

// The end of the user's session (SIGTERM or SIGHUP): from the first call on,
// each such signal marks the session as ending (SessionEnd.h) and calls
// `onEnd` on a watcher thread instead of ending the process, so the program
// can close down in order. A later call replaces the
// reaction.
void WatchSessionEnd(std::function<void()> onEnd);

} // namespace cu
