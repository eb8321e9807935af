#pragma once

#include <string>
#include <vector>

namespace cu {

// The whole update-server program: parses the switches, serves until
// SIGTERM or SIGINT, and returns the exit code.
int RunUpdateServer(const std::vector<std::string>& args);

} // namespace cu
