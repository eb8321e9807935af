#pragma once

#include "server/ServerContext.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace cu {

// One POST of the wire protocol: the form call (fields "method",
// "sessionid", "task", "job_id", "provider_name") or the compressed task
// call ("application/octet-stream" with "method" and "sessionid" headers).
class TServerRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit TServerRequestHandler(TServerContext& ctx) : FCtx(ctx) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

private:
    TServerContext& FCtx;
};

class TServerRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit TServerRequestHandlerFactory(TServerContext& ctx) : FCtx(ctx) {}
    Poco::Net::HTTPRequestHandler*
    createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new TServerRequestHandler(FCtx);
    }

private:
    TServerContext& FCtx;
};

} // namespace cu
