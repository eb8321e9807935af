#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Splits a parameter string into arguments: blanks and control characters
// separate them; double quotes group text (blanks included) and are removed;
// inside quotes a doubled double quote stands for one. This is the inverse of
// QuoteArgument, so a quoted argument arrives as one argument.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Encloses an argument in double quotes, doubling its inner ones, when it holds
// a blank, a double quote or a control character (or is empty); otherwise
// returns it unchanged.
std::string QuoteArgument(std::string_view arg);

} // namespace cu
