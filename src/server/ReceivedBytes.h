#pragma once

#include <cstdint>
#include <optional>

namespace cu {

// Bytes the system has received on a connected TCP socket since it opened,
// read or not; nothing where the system does not tell.
std::optional<uint64_t> ReceivedBytes(int socket);

} // namespace cu
