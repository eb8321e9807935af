#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cu {

// update-server's settings file, for running it as a service: one
// "KEY=VALUE" line per setting, KEY being a long switch without its dashes
// ("release", "listen", "users", "tls-key", "no-nobody=yes", ...); blank
// lines and lines starting with "#" are skipped. Returns the switches the
// file stands for, in the "--KEY=VALUE" form. Raises `Exception` naming the
// file and line of the first bad line.
std::vector<std::string> ReadServerConfig(const std::filesystem::path& file);

// The arguments with each "--config FILE" (or "--config=FILE") replaced by
// the switches its file holds, in place, so that switches after it override
// the file's settings.
std::vector<std::string> ExpandServerConfig(const std::vector<std::string>& args);

} // namespace cu
