#pragma once

#include "platform/TextCase.h"
#include "server/AnswerCache.h"
#include "server/DeltaPatches.h"
#include "server/ReleaseFolder.h"
#include "server/ServerJobs.h"
#include "server/ServerOptions.h"
#include "server/ServerSessions.h"
#include "server/ServerUsers.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cu {

// Everything a request may touch, shared by the connection threads.
class TServerContext {
public:
    // Reads the users, the resource description and the ini text; raises
    // `Exception` when one of them is unusable.
    explicit TServerContext(TServerOptions options);

    TServerOptions Options;
    TServerUsers Users;
    TServerSessions Sessions;
    TServerJobs Jobs;
    TReleaseFolder Release;
    TAnswerCache Answers;
    std::string ResourcesText;
    std::map<std::string, std::vector<std::string>, TextLess> ComponentMasks;
    std::string UpdateServerIni;
    // Requests seen, for the test aids that turn the first ones away.
    std::atomic<long> Requests{0};
    // Patches from the earlier releases given, when there are any.
    std::unique_ptr<TDeltaPatches> Delta;
};

} // namespace cu
