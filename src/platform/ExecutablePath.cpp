/*
 * Resolves Linux's /proc/self/exe link; a failed read gives an empty path, not an exception.
 */
#include "platform/ExecutablePath.h"

namespace cu {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

} // namespace cu
