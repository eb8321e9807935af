#pragma once

#include <exception>
#include <string>

namespace cu {

// The text a user is shown for an exception: an ENError's Msg (not the raw
// server answer its Message may hold), any other exception's message.
std::string ErrorText(const std::exception& e);

} // namespace cu
