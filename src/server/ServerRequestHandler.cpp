#include "server/ServerRequestHandler.h"

#include "lib/CompressionUtils.h"
#include "lib/NSysUtils.h"
#include "platform/TextCase.h"
#include "server/ConnectionGuard.h"
#include "server/ServerDispatcher.h"
#include "server/ServerLog.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/URI.h>

#include <chrono>

namespace cu {
namespace {

using Poco::Net::HTTPResponse;

void LogRequest(const Poco::Net::HTTPServerRequest& request, int status, const TOutcome& out,
                size_t bytes, std::chrono::steady_clock::duration took) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    const std::string line =
        DateTimeToText(Now()) + " " + request.clientAddress().toString() + " " +
        request.getMethod() + " " + request.getURI() + " " + (out.Label.empty() ? "-" : out.Label) +
        " user=" + (out.User.empty() ? "-" : out.User) + " " + std::to_string(status) + " " +
        std::to_string(bytes) + "B " + std::to_string(ms) + "ms";
    LogLine(line);
}

} // namespace

void TServerRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                          Poco::Net::HTTPServerResponse& response) {
    const auto started = std::chrono::steady_clock::now();
    TConnectionGuard::HeadReceived();
    TOutcome out;
    int status = HTTPResponse::HTTP_OK;
    std::string body, contentType = "text/plain; charset=utf-8";
    try {
        if (!FCtx.Options.Path.empty() &&
            Poco::URI(request.getURI()).getPath() != FCtx.Options.Path)
            throw EHttpRefusal{HTTPResponse::HTTP_NOT_FOUND, "no such path"};
        if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_POST) {
            response.set("Allow", "POST");
            throw EHttpRefusal{HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "only POST is served"};
        }
        const std::optional<uint64_t> length =
            request.hasContentLength()
                ? std::optional(static_cast<uint64_t>(request.getContentLength64()))
                : std::nullopt;
        std::string payload = ReadRequestBody(request.stream(), length, FCtx.Options.BodyLimit,
                                              TConnectionGuard::BodyProgress);
        TConnectionGuard::Working();
        const Poco::Net::MediaType type(request.getContentType());
        const bool octets = SameTextAscii(type.getType(), "application") &&
                            SameTextAscii(type.getSubType(), "octet-stream");
        if (octets) {
            ExpandRequestPayload(payload, FCtx.Options.BodyLimit);
            TFields fields;
            fields["task"] = std::move(payload);
            out =
                DispatchCall(FCtx, request.get("sessionid", ""), request.get("method", ""), fields);
        } else {
            const TFields fields = ParseForm(payload);
            out = DispatchCall(FCtx, Field(fields, "sessionid"), Field(fields, "method"), fields);
        }
        body = std::move(out.Text);
        if (out.Zip) {
            FCtx.Answers.Compress(body, FastCompressionLevel);
            if (IsCompressedPayload(body))
                contentType = "application/octet-stream";
        }
    } catch (const EHttpRefusal& r) {
        status = r.Status;
        body = r.Text + "\n";
        // What is left of a refused body must not be read as the next request.
        response.setKeepAlive(false);
    } catch (const std::exception& e) {
        status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
        body = std::string(e.what()) + "\n";
    }
    response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status));
    response.setContentType(contentType);
    TConnectionGuard::Answering(body.size());
    response.sendBuffer(body.data(), body.size());
    TConnectionGuard::Answered();
    if (!FCtx.Options.Quiet)
        LogRequest(request, status, out, body.size(), std::chrono::steady_clock::now() - started);
}

} // namespace cu
