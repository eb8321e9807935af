#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cu {

// The client ini file (ClientIniPath) merged into one list of name=value
// lines: COMMON, then SERVER, then the section of the server mode. Built on
// the first lookup and kept for the process; sorted without regard to case,
// an identical line stored once.
std::vector<std::string> ClientIniParams();

// The value of the first line, in sorted order, whose name equals `name`
// without regard to case; "" when there is none. The first call builds the
// list: a file without sections is taken line by line, and when that file is
// missing the call raises, leaving the list empty for later lookups.
std::string GetClientIniValue(std::string_view name);

// Drops the list so that the next lookup reads the file again. Tests only:
// the program reads the client ini file once.
void ResetClientIniParams();

} // namespace cu
