#pragma once

#include <optional>
#include <string>

namespace cu {

// The process environment, names and values in UTF-8. A change is seen by
// this process and by the processes it starts afterwards.
std::optional<std::string> GetEnvironmentValue(const std::string& name);
void SetEnvironmentValue(const std::string& name, const std::string& value);
void RemoveEnvironmentValue(const std::string& name);

} // namespace cu
