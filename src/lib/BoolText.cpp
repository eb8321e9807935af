/*
 * Reads a Boolean by trying the two words first and then a whole number.
 */
#include "lib/BoolText.h"

#include "lib/StringUtils.h"
#include "lib/Variant.h"
#include "platform/TextCase.h"

#include <string>

namespace cu {

bool StrToBool(std::string_view text) {
    if (SameTextAscii(text, "true"))
        return true;
    if (SameTextAscii(text, "false"))
        return false;
    int64_t n = 0;
    // Any number but 0 is true, so "2" counts like "1".
    if (TryTextToInt64(text, n))
        return n != 0;
    throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

} // namespace cu
