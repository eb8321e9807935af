#pragma once
// Base64 of the standard alphabet, as answers and documents carry it.

#include <string>
#include <string_view>

namespace cu {

// Standard Base64 (RFC 4648) without line breaks.
std::string Base64Encode(std::string_view bytes);
// The same, appended to `out` (large answers are built without copies).
void Base64EncodeTo(std::string_view bytes, std::string& out);
// Accepts line breaks and blanks between groups; raises EConvertError on any
// other non-alphabet character or a broken final group.
std::string Base64Decode(std::string_view text);

} // namespace cu
