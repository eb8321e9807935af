#include "server/ServerRequestHandler.h"

#include "lib/DateTime.h"
#include "lib/PayloadCompression.h"
#include "platform/TextCase.h"
#include "server/ConnectionGuard.h"
#include "server/ServerDispatcher.h"
#include "server/ServerLog.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/NetException.h>
#include <Poco/URI.h>

#include <chrono>
#include <sstream>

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

// The answer's head and body in one gathered write (two over TLS): the
// library's own sending passes the body through a 4 KiB buffer, a system
// call for every 4 KiB of a part. A client gone or cut by the guard ends the connection,
// as it would have with the library's sending.
void SendAnswer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                const std::string& body) {
    auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
    if (impl == nullptr) {
        response.sendBuffer(body.data(), body.size());
        return;
    }
    response.setContentLength64(static_cast<Poco::Int64>(body.size()));
    response.setChunkedTransferEncoding(false);
    std::ostringstream headStream;
    response.write(headStream);
    const std::string head = std::move(headStream).str();
    const size_t bodySize =
        request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD ? 0 : body.size();
    Poco::Net::StreamSocket& socket = impl->socket();
    try {
        size_t sent = 0;
        // A TLS connection encrypts in its own writes, which gathering
        // would go around.
        if (!socket.secure()) {
            Poco::Net::SocketBufVec parts{
                Poco::Net::Socket::makeBuffer(const_cast<char*>(head.data()), head.size()),
                Poco::Net::Socket::makeBuffer(const_cast<char*>(body.data()), bodySize)};
            sent = static_cast<size_t>(std::max(0, socket.sendBytes(parts)));
        }
        // What a gathered write left (or all of it) in plain writes.
        while (sent < head.size() + bodySize) {
            const bool inHead = sent < head.size();
            const char* from = inHead ? head.data() + sent : body.data() + (sent - head.size());
            const size_t left = inHead ? head.size() - sent : head.size() + bodySize - sent;
            const int n = socket.sendBytes(from, static_cast<int>(std::min<size_t>(left, 1 << 30)));
            if (n <= 0)
                throw Poco::Net::NetException("the connection took no more of the answer");
            sent += static_cast<size_t>(n);
        }
    } catch (const Poco::Exception&) {
        response.setKeepAlive(false);
    }
}

// The test aids that turn the first requests away: the connection of one of
// the first `CutFirst` is closed without a word (true); one of the
// `BusyFirst` after them is answered 503 (`busy`).
bool CutForTests(TServerContext& ctx, Poco::Net::HTTPServerRequest& request, bool& busy) {
    const TServerOptions& o = ctx.Options;
    busy = false;
    if (o.CutFirst == 0 && o.BusyFirst == 0)
        return false;
    const long n = ctx.Requests.fetch_add(1);
    busy = n >= o.CutFirst && n < o.CutFirst + o.BusyFirst;
    auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
    if (n >= o.CutFirst || impl == nullptr)
        return false;
    // A reset, not an orderly close: what the client sent is dropped.
    impl->socket().setLinger(true, 0);
    impl->socket().close();
    return true;
}

} // namespace

void TServerRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                          Poco::Net::HTTPServerResponse& response) {
    const auto started = std::chrono::steady_clock::now();
    TConnectionGuard::HeadReceived();
    bool busyForTests = false;
    if (CutForTests(FCtx, request, busyForTests))
        return;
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
        if (busyForTests)
            throw EHttpRefusal{HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "busy for a test"};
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
        if (status == HTTPResponse::HTTP_SERVICE_UNAVAILABLE)
            response.set("Retry-After", "1");
        else // what is left of a refused body must not be read as the next request
            response.setKeepAlive(false);
    } catch (const std::exception& e) {
        status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
        body = std::string(e.what()) + "\n";
    }
    response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status));
    response.setContentType(contentType);
    // Connections wait for a thread: this one goes back to the end of the
    // queue, and the client knows it before it sends anything more.
    if (TConnectionGuard::OthersWaiting())
        response.setKeepAlive(false);
    TConnectionGuard::Answering(body.size());
    SendAnswer(request, response, body);
    TConnectionGuard::Answered();
    if (!FCtx.Options.Quiet)
        LogRequest(request, status, out, body.size(), std::chrono::steady_clock::now() - started);
}

} // namespace cu
