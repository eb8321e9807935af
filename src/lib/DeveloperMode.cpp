/*
 * Answers from the environment at each call, so nothing is cached.
 */
#include "lib/DeveloperMode.h"

#include <cstdlib>
#include <string_view>

namespace cu {

bool IsDeveloperMode() {
    const char* v = std::getenv("developer");
    // getenv gives null when the variable is unset.
    return v && std::string_view(v) == "1";
}

bool IsDesignTime() {
    return false;
}

} // namespace cu
