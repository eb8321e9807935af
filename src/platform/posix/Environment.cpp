/*
 * Reads and changes the process environment; an unset variable gives no value, whereas one set to
 * nothing gives an empty string.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace cu {

std::optional<std::string> GetEnvironmentValue(const std::string& name) {
    if (const char* v = std::getenv(name.c_str()))
        return std::string(v);
    return std::nullopt;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void RemoveEnvironmentValue(const std::string& name) {
    ::unsetenv(name.c_str());
}

} // namespace cu
