#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cu {

// Requests between instances of the client, named after the instance mutex.
// On Linux they travel over a Unix-domain socket in the per-user runtime
// folder (so only this user reaches it); on Windows they are sent to a hidden
// window of the listening process, which also takes the window message
// registered under the name, as other programs of the client send it. One
// process listens; any other sends.
class TInstanceChannel {
public:
    using TOnRequest = std::function<void(const std::string& request)>;

    // The request that the registered window message stands for.
    static constexpr const char* kRegisteredMessageRequest = "BringToFront";

    // Starts listening; each request calls `onRequest` on the channel's own
    // thread. Null when the socket cannot be made or another live process
    // already listens under that name.
    static std::unique_ptr<TInstanceChannel> Listen(const std::string& name, TOnRequest onRequest);
    // Delivers one request; false when nobody listens.
    static bool Send(const std::string& name, const std::string& request);
    // Where requests for `name` arrive: the socket's path, or on Windows the
    // number of the window message registered under the name.
    static std::string Address(const std::string& name);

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

// The end of the user's session (SIGTERM or SIGHUP; on Windows WM_ENDSESSION
// to a hidden window of class kSessionWindowClass, or the console's close,
// log-off and shut-down events): from the first call on, each such event
// marks the session as ending (SessionEnd.h) and calls `onEnd` on a watcher
// thread instead of ending the process, so the program can close down in
// order. A later call replaces the reaction.
void WatchSessionEnd(std::function<void()> onEnd);
inline constexpr const wchar_t* kSessionWindowClass = L"ClientUpdater.SessionEnd";

} // namespace cu
