#pragma once

// A server of the test's own in front of the real update-server: it passes
// every request on and hands each answer to a twist that may give it
// unchanged, change it, or misbehave on the wire instead.

#include "lib/PayloadCompression.h"
#include "transport/LoopbackHTTP.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

namespace cutest {

// One request as the relay saw it: the task text (form field or body,
// expanded) and the real server's answer (expanded).
struct RelayedCall {
    std::string Task;
    std::string Answer;
    bool Is(const char* action) const {
        return Task.find("action=\"" + std::string(action) + "\"") != std::string::npos;
    }
};

class HostileRelay {
public:
    // Returns true when it answered `resp` itself; false passes the real
    // answer on.
    using Twist =
        std::function<bool(HostileRelay&, const RelayedCall&, Poco::Net::HTTPServerResponse&)>;

    HostileRelay(std::string upstream, Twist twist)
        : FUpstream(std::move(upstream)), FTwist(std::move(twist)),
          FServer([this](const SeenRequest& req, Poco::Net::HTTPServerResponse& resp) {
              Relay(req, resp);
          }) {}
    ~HostileRelay() { FStop = true; }

    std::string Url() const { return FServer.Url("/"); }
    bool Stopping() const { return FStop; }

    // Sends the headers of an answer of `length` bytes and then `text` one
    // byte every `ms` milliseconds, until the client gives up.
    void Trickle(Poco::Net::HTTPServerResponse& resp, size_t length, const std::string& text,
                 int ms) {
        resp.setContentLength64(static_cast<Poco::Int64>(length));
        std::ostream& out = resp.send();
        for (size_t i = 0; i < text.size() && !FStop && out; ++i) {
            out << text[i] << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    // Answers nothing while the client waits.
    void Silence() const {
        for (int i = 0; i < 3000 && !FStop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    static std::string FormValue(const std::string& body, const std::string& name) {
        const auto at = body.find(name + "=");
        if (at == std::string::npos)
            return {};
        const auto end = body.find('&', at);
        const std::string raw =
            body.substr(at + name.size() + 1,
                        end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size()) {
                out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += raw[i];
            }
        }
        return out;
    }

    void Relay(const SeenRequest& req, Poco::Net::HTTPServerResponse& resp) {
        const Poco::URI uri(FUpstream);
        Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
        Poco::Net::HTTPRequest forward(Poco::Net::HTTPRequest::HTTP_POST, uri.getPathAndQuery(),
                                       Poco::Net::HTTPRequest::HTTP_1_1);
        for (const char* h : {"content-type", "method", "sessionid"})
            if (!req.Header(h).empty())
                forward.set(h, req.Header(h));
        forward.setContentLength64(static_cast<Poco::Int64>(req.Body.size()));
        session.sendRequest(forward) << req.Body;
        Poco::Net::HTTPResponse answer;
        std::istream& in = session.receiveResponse(answer);
        std::string body(std::istreambuf_iterator<char>(in), {});

        RelayedCall call;
        call.Task = req.Header("content-type") == "application/octet-stream"
                        ? req.Body
                        : FormValue(req.Body, "task");
        cu::ExpandPayload(call.Task);
        call.Answer = body;
        cu::ExpandPayload(call.Answer);
        if (FTwist(*this, call, resp))
            return;
        Reply(resp, body, static_cast<int>(answer.getStatus()));
    }

    std::string FUpstream;
    Twist FTwist;
    std::atomic<bool> FStop = false;
    LoopbackServer FServer;
};

} // namespace cutest
