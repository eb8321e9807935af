#pragma once

#include "lib/plugin/PluginAbi.h"

namespace cu::test {

// A class the other library creates but does not describe: reachable only
// through the machine-wide class registration.
inline constexpr GUID CLASS_OtherUndescribed = MakeGUID("{A22C9F7E-C8DF-4370-8383-D6D48AAE18DD}");

} // namespace cu::test
