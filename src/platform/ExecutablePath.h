#pragma once

#include <filesystem>

namespace cu {

// Full path of the running executable.
std::filesystem::path ExecutablePath();

} // namespace cu
