#pragma once

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>

namespace cu {

// What a connection holds in its socket buffer that nobody has read yet,
// looked at without taking it out.
enum class THead { None, Partial, Whole };
THead PeekHead(const Poco::Net::StreamSocket& socket, size_t* bytes = nullptr);

// Waits, up to `limit`, until a whole request head is in the socket's
// buffer, leaving it there; false when the connection ended, the head
// outgrew what is looked at, or the time ran out. Only for plain sockets.
bool AwaitWholeHead(const Poco::Net::StreamSocket& socket, std::chrono::milliseconds limit);

} // namespace cu
