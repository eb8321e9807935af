#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cu {

// std::filesystem::path from our UTF-8 text and back. A path built from a
// plain std::string takes the bytes in the run-time's narrow code page (with
// MinGW one byte per character), so a folder named in Cyrillic - a user
// profile on a Russian workstation - would not survive the round trip.
std::filesystem::path PathOf(std::string_view utf8);
std::string PathText(const std::filesystem::path& path);

} // namespace cu
