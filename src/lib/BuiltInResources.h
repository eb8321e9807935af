#pragma once

#include <string>
#include <string_view>

namespace cu {

// The resource description the updater knows without being told: the
// components "INI", "UPDATER" and "CLIENT" with their file masks, the
// client's executable named by `clientExeName` (written in upper case).
std::string BuiltInResData(std::string_view clientExeName = "MainController.exe");

} // namespace cu
