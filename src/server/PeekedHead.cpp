#include "server/PeekedHead.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace cu {
namespace {

// Honest heads are far smaller; a larger one is left to the library.
constexpr int Looked = 8192;

void SetLowWater(int fd, int bytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

} // namespace

THead PeekHead(const Poco::Net::StreamSocket& socket, size_t* bytes) {
    char buf[Looked];
    if (bytes)
        *bytes = 0;
    try {
        // Only what is there already, so the peek never blocks.
        const int ready = std::min(socket.available(), Looked);
        if (ready <= 0)
            return THead::None;
        const int n = socket.impl()->receiveBytes(buf, ready, MSG_PEEK);
        if (n <= 0)
            return THead::None;
        if (bytes)
            *bytes = static_cast<size_t>(n);
        return std::string_view(buf, static_cast<size_t>(n)).find("\r\n\r\n") !=
                       std::string_view::npos
                   ? THead::Whole
                   : THead::Partial;
    } catch (const Poco::Exception&) {
        return THead::None;
    }
}

bool AwaitWholeHead(const Poco::Net::StreamSocket& socket, std::chrono::milliseconds limit) {
    const int fd = socket.impl()->sockfd();
    const auto until = std::chrono::steady_clock::now() + limit;
    size_t peeked = 0;
    bool whole = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Woken only by more than was looked at already, by the peer's close
        // or by a cut, so a head sent a byte at a time costs a wake per byte.
        SetLowWater(fd, static_cast<int>(peeked) + 1);
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        const size_t before = peeked;
        const THead head = PeekHead(socket, &peeked);
        // A closed or cut connection, or a wake with nothing new, is the
        // library's to end: looking again would only spin.
        if (head != THead::Partial || peeked >= Looked || peeked <= before ||
            (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            whole = head == THead::Whole;
            break;
        }
    }
    // The library reads with the usual low-water mark of one byte.
    SetLowWater(fd, 1);
    return whole;
}

} // namespace cu
