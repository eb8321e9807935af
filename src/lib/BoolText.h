#pragma once

#include <string_view>

namespace cu {

// Boolean text as the server writes it: "True"/"False" in any letter case,
// or a whole number where 0 means false. Anything else raises EConvertError.
bool StrToBool(std::string_view text);

} // namespace cu
