/*
 * Converts through char8_t, which std::filesystem reads as UTF-8 on every platform, whatever the
 * narrow encoding is.
 */
#include "platform/PathText.h"

namespace cu {

std::filesystem::path PathOf(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace cu
