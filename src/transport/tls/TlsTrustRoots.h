#pragma once

// The trust anchors of this system for server certificates (per platform).

#include <Poco/Net/Context.h>

namespace cu {

// Makes `context` trust what this system trusts: the CA store of the
// distribution on Linux, the certificate stores on Windows. Raises
// EfxHttpError when they cannot be read.
void TrustSystemRoots(Poco::Net::Context& context);

} // namespace cu
