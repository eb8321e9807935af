// Shipped builds: no hook can be set from outside.
#include "platform/TestHooks.h"

namespace cu {

std::optional<std::string> TestHookValue(ETestHook) {
    return std::nullopt;
}

} // namespace cu
