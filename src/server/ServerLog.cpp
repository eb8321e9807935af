/*
 * Joins text and newline first, then writes both in one call under a process-wide lock.
 */
#include "server/ServerLog.h"

#include <cstdio>
#include <mutex>

namespace cu {

void LogLine(const std::string& line) {
    static std::mutex lock;
    const std::string text = line + "\n";
    std::lock_guard guard(lock);
    std::fputs(text.c_str(), stderr);
}

} // namespace cu
