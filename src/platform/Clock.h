#pragma once

#include <ctime>

namespace cu {

// The current local time, broken down.
std::tm LocalTimeNow();

} // namespace cu
