/*
 * Starts from the shipped values and lets each environment variable replace one of them.
 */
#include "updater/WaitTimes.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace cu {
namespace {

void Override(const char* name, int& value) {
    const char* text = std::getenv(name);
    if (!text)
        return;
    int v = 0;
    const char* end = text + std::strlen(text);
    // The whole text must be one number in int range: "250" is taken, while "250ms", "+5" and "0"
    // leave the value alone.
    auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec == std::errc() && ptr == end && v > 0)
        value = v;
}

} // namespace

TWaitTimes WaitTimes() {
    TWaitTimes t;
    Override("CU_PARENT_WAITS", t.ParentWaits);
    Override("CU_PARENT_WAIT_MS", t.ParentWaitMs);
    Override("CU_RESTART_TRIES", t.RestartTries);
    Override("CU_RESTART_WAIT_MS", t.RestartWaitMs);
    return t;
}

} // namespace cu
