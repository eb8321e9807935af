/*
 * Uses localtime_r with a local struct, so concurrent calls share no static result buffer.
 */
#include "platform/Clock.h"

namespace cu {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace cu
