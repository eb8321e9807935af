#pragma once
// Settings the tests give a program through its environment to reach what
// no user can. Only test builds read them; a shipped program does not even
// know their names.

#include <optional>
#include <string>

namespace cu {

enum class ETestHook {
    // CU_TEST_KILL_AT_FILE_OP=n: the process kills itself just before its
    // n-th changing file operation.
    KillAtFileOperation,
    // CU_SERVINTF_DEV_DIR=folder: a further folder to look for the
    // server-interface library in.
    ServIntfDevDir,
};

// The hook's value in a test build; none in a shipped build or when it is
// unset or empty.
std::optional<std::string> TestHookValue(ETestHook hook);

} // namespace cu
