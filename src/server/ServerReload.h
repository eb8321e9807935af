#pragma once

#include "server/ServerContext.h"

#include <ostream>

namespace cu {

// What SIGHUP does to a running server: the users file is read again, so an
// administrator adds or removes a login without dropping the sessions of
// everyone else. Never raises; the outcome is one line on `log`.
void ReloadServerUsers(TServerContext& ctx, std::ostream& log);

} // namespace cu
