#pragma once
// Whether the program runs for its developers.

namespace cu {

// True exactly when the environment variable "developer" is "1".
bool IsDeveloperMode();
// There is no development environment to run inside: always false.
bool IsDesignTime();

} // namespace cu
