#pragma once

#include "server/ServerContext.h"
#include "server/ServerRequest.h"

#include <string>

namespace cu {

// What one call answers, and what the request log says about it.
struct TOutcome {
    std::string Text;
    bool Zip = false;
    std::string Label;
    std::string User;
};

// One call of the wire protocol: "method" names it, `sessionId` is the
// caller's session as text, `fields` carry "task", "job_id" or
// "provider_name". Every failure becomes an error answer.
TOutcome DispatchCall(TServerContext& ctx, const std::string& sessionId, const std::string& method,
                      const TFields& fields);

} // namespace cu
