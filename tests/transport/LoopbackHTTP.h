#pragma once

// Real peers on loopback for the HTTP tests: an HTTP server in the test
// process, a server that cuts its answers short and a misbehaving one.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cutest {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        Path =
            fs::temp_directory_path() / ("cu-http-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(Path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    std::string File(const std::string& name) const { return (Path / name).string(); }
    fs::path Path;
};

struct SeenRequest {
    std::string Method;
    std::string Uri;
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;
    std::string Header(const std::string& lowerName) const {
        auto it = Headers.find(lowerName);
        return it == Headers.end() ? std::string() : it->second;
    }
};

using Handler = std::function<void(const SeenRequest&, Poco::Net::HTTPServerResponse&)>;

// HTTP server on 127.0.0.1, any free port, or HTTPS on a given listening
// TLS socket; keeps every request.
class LoopbackServer {
public:
    explicit LoopbackServer(Handler handler, std::unique_ptr<Poco::Net::ServerSocket> tls = nullptr)
        : FHandler(std::move(handler)) {
        auto params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(8);
        params->setKeepAlive(true);
        params->setKeepAliveTimeout(Poco::Timespan(60, 0));
        FScheme = tls ? "https" : "http";
        FSocket = tls ? std::move(tls)
                      : std::make_unique<Poco::Net::ServerSocket>(
                            Poco::Net::SocketAddress("127.0.0.1", 0));
        FServer = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), *FSocket, params);
        FServer->start();
    }
    ~LoopbackServer() { FServer->stopAll(true); }

    int Port() const { return FSocket->address().port(); }
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return FScheme + "://" + host + ":" + std::to_string(Port()) + path;
    }
    int Connections() const { return FServer->totalConnections(); }
    std::vector<SeenRequest> Seen() {
        std::lock_guard lock(FLock);
        return FSeen;
    }
    SeenRequest Last() {
        std::lock_guard lock(FLock);
        return FSeen.empty() ? SeenRequest{} : FSeen.back();
    }

private:
    struct Request : Poco::Net::HTTPRequestHandler {
        explicit Request(LoopbackServer& s) : S(s) {}
        void handleRequest(Poco::Net::HTTPServerRequest& req,
                           Poco::Net::HTTPServerResponse& resp) override {
            SeenRequest seen;
            seen.Method = req.getMethod();
            seen.Uri = req.getURI();
            for (const auto& [name, value] : req) {
                std::string lower = name;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                seen.Headers[lower] = value;
            }
            std::ostringstream body;
            Poco::StreamCopier::copyStream(req.stream(), body);
            seen.Body = body.str();
            {
                std::lock_guard lock(S.FLock);
                S.FSeen.push_back(seen);
            }
            S.FHandler(seen, resp);
        }
        LoopbackServer& S;
    };
    struct Factory : Poco::Net::HTTPRequestHandlerFactory {
        explicit Factory(LoopbackServer& s) : S(s) {}
        Poco::Net::HTTPRequestHandler*
        createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
            return new Request(S);
        }
        LoopbackServer& S;
    };

    Handler FHandler;
    std::string FScheme;
    std::unique_ptr<Poco::Net::ServerSocket> FSocket;
    std::unique_ptr<Poco::Net::HTTPServer> FServer;
    std::mutex FLock;
    std::vector<SeenRequest> FSeen;
};

inline void Reply(Poco::Net::HTTPServerResponse& resp, const std::string& body, int status = 200) {
    resp.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    resp.setContentLength64(static_cast<Poco::Int64>(body.size()));
    resp.send() << body;
}

// A misbehaving server: for each connection it reads the request (head and
// a body of the announced length), then hands the socket to `play`, which
// sends what it likes and may hold the connection until `Stopping`.
class HostileServer {
public:
    using Play = std::function<void(HostileServer&, Poco::Net::StreamSocket&)>;

    explicit HostileServer(Play play)
        : FPlay(std::move(play)), FSocket(Poco::Net::SocketAddress("127.0.0.1", 0)) {
        FThread = std::thread([this] { Run(); });
    }
    ~HostileServer() {
        FStop = true;
        try {
            Poco::Net::StreamSocket wake(Poco::Net::SocketAddress("127.0.0.1", Port()));
        } catch (...) {
        }
        FThread.join();
    }
    int Port() const { return FSocket.address().port(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }
    bool Stopping() const { return FStop; }
    int Requests() const { return FRequests; }

    // Sends `text`; false once the peer is gone.
    static bool Send(Poco::Net::StreamSocket& s, const std::string& text) {
        try {
            return s.sendBytes(text.data(), static_cast<int>(text.size())) ==
                   static_cast<int>(text.size());
        } catch (...) {
            return false;
        }
    }
    // Waits `ms` milliseconds unless the server is stopping.
    bool Pause(int ms) const {
        for (int i = 0; i < ms / 10 && !FStop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !FStop;
    }
    // `text` one piece of `step` bytes every `ms` milliseconds.
    void Trickle(Poco::Net::StreamSocket& s, const std::string& text, size_t step, int ms) {
        for (size_t i = 0; i < text.size() && Pause(ms); i += step)
            if (!Send(s, text.substr(i, step)))
                return;
    }
    // Keeps the connection open, silent, until the server stops.
    void Hold() const {
        while (Pause(50)) {
        }
    }

private:
    void Run() {
        while (!FStop) {
            Poco::Net::StreamSocket s = FSocket.acceptConnection();
            if (FStop)
                break;
            try {
                std::string head;
                char buf[4096];
                size_t end = std::string::npos;
                while ((end = head.find("\r\n\r\n")) == std::string::npos) {
                    const int n = s.receiveBytes(buf, sizeof buf);
                    if (n <= 0)
                        break;
                    head.append(buf, static_cast<size_t>(n));
                }
                if (end == std::string::npos)
                    continue;
                size_t length = 0;
                std::string lower = head;
                for (char& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto cl = lower.find("content-length:");
                if (cl != std::string::npos)
                    length = std::stoul(lower.substr(cl + 15));
                size_t have = head.size() - end - 4;
                while (have < length) {
                    const int n = s.receiveBytes(buf, sizeof buf);
                    if (n <= 0)
                        break;
                    have += static_cast<size_t>(n);
                }
                ++FRequests;
                FPlay(*this, s);
                s.shutdownSend();
            } catch (...) {
            }
            s.close();
        }
    }

    Play FPlay;
    Poco::Net::ServerSocket FSocket;
    std::atomic<bool> FStop = false;
    std::atomic<int> FRequests = 0;
    std::thread FThread;
};

// Accepts connections on 127.0.0.1 and hands each, one at a time, to
// `serve`, which may keep it as long as it likes.
class SocketServer {
public:
    explicit SocketServer(std::function<void(Poco::Net::StreamSocket&)> serve)
        : FServe(std::move(serve)), FSocket(Poco::Net::SocketAddress("127.0.0.1", 0)) {
        FThread = std::thread([this] { Run(); });
    }
    ~SocketServer() {
        FStop = true;
        try {
            Poco::Net::StreamSocket wake(Poco::Net::SocketAddress("127.0.0.1", Port()));
        } catch (...) {
        }
        FThread.join();
    }
    int Port() const { return FSocket.address().port(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }

private:
    void Run() {
        while (!FStop) {
            try {
                Poco::Net::StreamSocket s = FSocket.acceptConnection();
                if (FStop)
                    break;
                FServe(s);
            } catch (const Poco::Exception&) {
                // A client that leaves half-way is its own business; the
                // server goes on with the next one.
            }
        }
    }

    std::function<void(Poco::Net::StreamSocket&)> FServe;
    Poco::Net::ServerSocket FSocket;
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

// The next request on a connection, head and body; empty when the peer
// closed first.
inline std::string ReadRequest(Poco::Net::StreamSocket& s, std::string& pending) {
    char buf[4096];
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        const int n = s.receiveBytes(buf, sizeof buf);
        if (n <= 0)
            return {};
        pending.append(buf, static_cast<size_t>(n));
    }
    size_t length = 0;
    const auto cl = pending.find("Content-Length: ");
    if (cl != std::string::npos && cl < end)
        length = std::stoul(pending.substr(cl + 16));
    while (pending.size() < end + 4 + length) {
        const int n = s.receiveBytes(buf, sizeof buf);
        if (n <= 0)
            return {};
        pending.append(buf, static_cast<size_t>(n));
    }
    std::string request = pending.substr(0, end + 4 + length);
    pending.erase(0, request.size());
    return request;
}

// Answers every request with a raw text and closes the connection: for
// answers no well-behaved server would give.
class RawServer : public SocketServer {
public:
    explicit RawServer(std::string answer)
        : RawServer(std::move(answer), std::make_shared<std::atomic<int>>(0)) {}
    // Connections this server has closed so far.
    int Closed() const { return *FClosed; }

private:
    RawServer(std::string answer, std::shared_ptr<std::atomic<int>> closed)
        : SocketServer([answer = std::move(answer), closed](Poco::Net::StreamSocket& s) {
              std::string pending;
              ReadRequest(s, pending);
              s.sendBytes(answer.data(), static_cast<int>(answer.size()));
              s.shutdownSend();
              s.close();
              ++*closed;
          }),
          FClosed(std::move(closed)) {}

    std::shared_ptr<std::atomic<int>> FClosed;
};

// Reads requests one by one on each connection and lets a script decide per
// request: answer with a text, or drop the connection without a word.
// Counts the requests it read whole.
class ScriptedServer : public SocketServer {
public:
    // Given the number of the request (from 1), its text; an empty answer
    // drops the connection.
    using Script = std::function<std::string(int, const std::string&)>;

    explicit ScriptedServer(Script script)
        : ScriptedServer(std::make_shared<State>(std::move(script))) {}
    int Requests() const { return FState->Requests; }

private:
    struct State {
        explicit State(Script run) : Run(std::move(run)) {}
        Script Run;
        std::atomic<int> Requests = 0;
    };
    explicit ScriptedServer(std::shared_ptr<State> state)
        : SocketServer([state](Poco::Net::StreamSocket& s) {
              std::string pending;
              for (;;) {
                  const std::string request = ReadRequest(s, pending);
                  if (request.empty())
                      return;
                  const std::string answer = state->Run(++state->Requests, request);
                  if (answer.empty()) {
                      s.close();
                      return;
                  }
                  s.sendBytes(answer.data(), static_cast<int>(answer.size()));
              }
          }),
          FState(std::move(state)) {}

    std::shared_ptr<State> FState;
};

inline int FreePort() {
    Poco::Net::ServerSocket s(Poco::Net::SocketAddress("127.0.0.1", 0));
    return s.address().port();
}

inline bool Listening(int port) {
    try {
        Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", port));
        return true;
    } catch (...) {
        return false;
    }
}

// Waits until something accepts connections on the port; false when the
// process never gets there.
inline bool WaitListening(int port) {
    for (int i = 0; i < 500; ++i) {
        if (Listening(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace cutest
