#pragma once

#include <exception>

namespace cu {

// Shows an exception in the error message dialog: an ENError's message for
// the user and its extra information behind ">>", any other exception's
// message alone. The dialog's answer is of no interest.
void ShowException(const std::exception& E);

} // namespace cu
