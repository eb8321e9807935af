#pragma once

#include <string>

namespace cu {

// Writes one line to stderr; lines of concurrent threads never interleave.
void LogLine(const std::string& line);

} // namespace cu
