// Test builds: the hooks read the environment.
#include "platform/Environment.h"
#include "platform/TestHooks.h"

namespace cu {

std::optional<std::string> TestHookValue(ETestHook hook) {
    const char* name =
        hook == ETestHook::KillAtFileOperation ? "CU_TEST_KILL_AT_FILE_OP" : "CU_SERVINTF_DEV_DIR";
    auto value = GetEnvironmentValue(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

} // namespace cu
