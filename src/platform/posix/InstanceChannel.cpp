/*
 * Carries short text requests between processes of one user over a Unix stream socket whose path
 * is derived from a name, and turns SIGTERM and SIGHUP into an ordinary callback. Listen binds the
 * socket and starts a thread that takes one peer at a time, reads its text and passes it on; Send
 * derives the path the same way, writes and closes without waiting for a reply. The destructor
 * stops that thread through a pipe. Signals use a separate process-wide pipe, read by a detached
 * thread.
 */
#include "platform/InstanceChannel.h"

#include "platform/NamedMutex.h"
#include "platform/SessionEnd.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace cu {
namespace {

// Longer requests are cut: a request is a short word, never data.
constexpr size_t kMaxRequest = 4096;

// The path must fit sun_path with its terminating zero: with the 108 bytes Linux gives, 107
// characters are the limit. A longer path is refused, since a cut one would name another socket.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Returns a connected descriptor that the caller must close, or -1. Send uses it to talk, Listen
// only to find out whether anybody answers.
int Connect(const std::string& path) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct TInstanceChannel::TThread {
    std::thread thread;
};

std::string TInstanceChannel::Address(const std::string& name) {
    std::string path = NamedMutex::FilePath(name);
    path.replace(path.size() - 5, 5, ".sock"); // beside the mutex's ".lock" file
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        // The name takes 9 + 16 + 5 = 30 characters and a zero, so it fits. If the folder alone is
        // too long, MakeAddress still refuses the result.
        char hashed[32];
        std::snprintf(hashed, sizeof hashed, "cu-front-%016zx.sock",
                      std::hash<std::string>{}(name));
        path = (UserRuntimeDir() / hashed).string();
    }
    return path;
}

std::unique_ptr<TInstanceChannel> TInstanceChannel::Listen(const std::string& name,
                                                           TOnRequest onRequest) {
    // Every early return below destroys this half-built channel; the destructor copes because
    // FThread is still null and unopened descriptors are skipped.
    std::unique_ptr<TInstanceChannel> channel(new TInstanceChannel());
    try {
        channel->FPath = Address(name);
    } catch (...) {
        return nullptr;
    }
    sockaddr_un addr;
    if (!MakeAddress(channel->FPath, addr))
        return nullptr;
    // A live listener answers; a socket nobody answers is left from a
    // process that ended and may go.
    if (const int fd = Connect(channel->FPath); fd >= 0) {
        ::close(fd);
        return nullptr;
    }
    ::unlink(channel->FPath.c_str());
    channel->FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (channel->FListen < 0 ||
        ::bind(channel->FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(channel->FListen, 8) != 0 || ::pipe2(channel->FWake, O_CLOEXEC) != 0)
        return nullptr;
    // Set before the thread starts, because Run reads it without a lock.
    channel->FOnRequest = std::move(onRequest);
    channel->FThread = std::make_unique<TThread>();
    // The raw pointer stays valid when the unique_ptr is moved, and the destructor joins the
    // thread before the object goes.
    channel->FThread->thread = std::thread([c = channel.get()] { c->Run(); });
    return channel;
}

void TInstanceChannel::Run() {
    for (;;) {
        pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so a stop wins over connections still waiting.
        if (fds[1].revents)
            return;
        const int peer = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        // Only this user's processes may ask (the folder is private as well).
        ucred cred{};
        socklen_t len = sizeof cred;
        std::string request;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
            cred.uid == ::getuid()) {
            char buf[512];
            ssize_t n;
            while (request.size() < kMaxRequest && (n = ::read(peer, buf, sizeof buf)) > 0)
                request.append(buf, static_cast<size_t>(n));
            // The size is tested before each read, so 4095 bytes may grow by 512 to 4607; the
            // surplus goes here.
            request.resize(std::min(request.size(), kMaxRequest));
            // Runs on the listener thread, which the destructor joins, so the callback must not
            // destroy the channel.
            FOnRequest(request);
        }
        ::close(peer);
    }
}

TInstanceChannel::~TInstanceChannel() {
    if (FThread) {
        const char stop = 1;
        [[maybe_unused]] ssize_t n = ::write(FWake[1], &stop, 1);
        FThread->thread.join();
    }
    for (int fd : {FListen, FWake[0], FWake[1]})
        if (fd >= 0)
            ::close(fd);
    if (FListen >= 0)
        ::unlink(FPath.c_str());
}

// True means the whole request was handed to the socket, not that the listener has acted on it. An
// empty request sends no bytes and still returns true once connected.
bool TInstanceChannel::Send(const std::string& name, const std::string& request) {
    std::string path;
    try {
        path = Address(name);
    } catch (...) {
        return false;
    }
    const int fd = Connect(path);
    if (fd < 0)
        return false;
    std::string_view rest = request;
    bool ok = true;
    while (!rest.empty()) {
        // Without MSG_NOSIGNAL a listener that has gone away would raise SIGPIPE here. A short
        // send leaves its remainder for the next round.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

namespace {

int gSignalPipe[2] = {-1, -1};
std::mutex gSessionLock;
std::function<void()> gOnSessionEnd;

// Restricted to calls allowed in a signal handler; errno is restored so that the interrupted code
// doesn't see a value set by write.
void OnSignal(int sig) {
    const int saved = errno;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

void WatchSessionEnd(std::function<void()> onEnd) {
    std::lock_guard lock(gSessionLock);
    const bool first = !gOnSessionEnd;
    gOnSessionEnd = std::move(onEnd);
    if (!first || ::pipe2(gSignalPipe, O_CLOEXEC) != 0)
        return;
    std::thread([] {
        for (;;) {
            char c;
            const ssize_t n = ::read(gSignalPipe[0], &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            // Marked here, not by the reaction: a main thread blocked in a
            // question must wake up before it can run anything.
            MarkSessionEnding();
            std::function<void()> reaction;
            {
                // Copied under the lock but called outside it, so a reaction may itself call
                // WatchSessionEnd without deadlock.
                std::lock_guard guard(gSessionLock);
                reaction = gOnSessionEnd;
            }
            if (reaction)
                reaction();
        }
    }).detach();
    // Installed last: the handler needs the pipe to exist.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

} // namespace cu
