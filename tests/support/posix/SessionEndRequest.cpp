#include "support/SessionEndRequest.h"

#include <csignal>

namespace cu::test {

void RequestSessionEnd() {
    std::raise(SIGTERM);
}

} // namespace cu::test
