// update-server short of threads or over an address's cap: connections wait
// for a thread or are told to come back, never cut while a request may be on
// its way; idle kept-alive connections do not count against an address.
#include "ServerProcess.h"

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <thread>

using namespace cu::test;

namespace {

// A raw connection to the server, to hold a request half sent.
class TRawClient {
public:
    explicit TRawClient(const std::string& url) {
        const size_t colon = url.rfind(':');
        const auto port = static_cast<uint16_t>(
            std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1)));
        FSocket.connect(Poco::Net::SocketAddress("127.0.0.1", port));
        FSocket.setReceiveTimeout(Poco::Timespan(10, 0));
    }

    // A session check; with `holdBack` that many bytes of its body stay
    // unsent until Finish.
    void Send(size_t holdBack = 0) {
        const std::string body =
            "method=job_process&sessionid=0&task=%3CSESSIONPROVIDER%20action%3D%22"
            "check_sessions_count%22%2F%3E";
        const std::string request = "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                    "application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        FRest = request.substr(request.size() - holdBack);
        Write(request.substr(0, request.size() - holdBack));
    }
    void Finish() { Write(std::exchange(FRest, {})); }

    // The answer's head and body; what came when the connection ended
    // first (empty without any answer).
    std::string Answer() {
        std::string text;
        char buf[4096];
        try {
            for (;;) {
                const size_t head = text.find("\r\n\r\n");
                if (head != std::string::npos) {
                    const size_t at = text.find("Content-Length: ");
                    if (at != std::string::npos &&
                        text.size() >= head + 4 + std::stoul(text.substr(at + 16)))
                        break;
                }
                const int n = FSocket.receiveBytes(buf, sizeof buf);
                if (n <= 0)
                    break;
                text.append(buf, static_cast<size_t>(n));
            }
        } catch (const Poco::Exception&) {
        }
        return text;
    }

    // True while the server has neither closed nor reset the connection.
    bool Open() {
        try {
            if (!FSocket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ))
                return true;
            char c;
            return FSocket.receiveBytes(&c, 1, MSG_PEEK) > 0;
        } catch (const Poco::Exception&) {
            return false;
        }
    }

private:
    void Write(const std::string& bytes) {
        FSocket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    Poco::Net::StreamSocket FSocket;
    std::string FRest;
};

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A request whose body is still coming, holding its thread and its place
// in its address's count, and a whole one sent after it.
struct THeldAndNext {
    // The next one connects only once the held one's head is sent: the
    // server may accept both before a byte arrives otherwise.
    explicit THeldAndNext(const std::string& url) : Held(url), Next((Held.Send(5), url)) {
        Next.Send();
    }
    TRawClient Held, Next;
};

struct TServerPressure : ::testing::Test {
    TTempDir Dir;
    std::string Release = (Dir.Write("rel/a.ocx", "a"), (Dir.Path / "rel").string());
};

} // namespace

// Kept-alive connections between requests hold nothing: an address with
// more of them than its cap still gets its next request answered, and none
// of them is cut for it.
TEST_F(TServerPressure, IdleKeptAliveConnectionsDoNotCountAgainstTheAddress) {
    TServerProcess server({"--release", Release, "--per-address", "2"});
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(std::make_unique<TRawClient>(server.Url));
        idle.back()->Send();
        ASSERT_NE(idle.back()->Answer().find("200 OK"), std::string::npos) << i;
        // The server books the end of an answer just after sending it.
        Pause(50);
    }
    TRawClient next(server.Url);
    next.Send();
    EXPECT_NE(next.Answer().find("200 OK"), std::string::npos);
    Pause(300);
    for (auto& c : idle)
        EXPECT_TRUE(c->Open());
}

// An address whose connections are all in requests is told to come back
// (503 with Retry-After), not cut; its request under way is still answered.
TEST_F(TServerPressure, AnAddressOverItsCapIsToldToComeBack) {
    TServerProcess server({"--release", Release, "--per-address", "1"});
    THeldAndNext c(server.Url);
    const std::string refused = c.Next.Answer();
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos) << refused;
    c.Held.Finish();
    EXPECT_NE(c.Held.Answer().find("200 OK"), std::string::npos);
}

// One thread, held by a request whose body is still coming, and a whole
// request waiting for it: the waiting one is served, not cut, and the answer
// that frees the thread closes its connection so the queue moves.
TEST_F(TServerPressure, AWaitingRequestIsQueuedAndTheAnswerBeforeItClosesItsConnection) {
    TServerProcess server({"--release", Release, "--threads", "1"});
    THeldAndNext c(server.Url);
    Pause(600); // longer than any grace of a waiting connection
    c.Held.Finish();
    const std::string answer = c.Held.Answer();
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: Close"), std::string::npos) << answer;
    const std::string queued = c.Next.Answer();
    EXPECT_NE(queued.find("200 OK"), std::string::npos) << queued;
    EXPECT_EQ(queued.find("Connection: Close"), std::string::npos) << "nobody waits any more";
}

// A connection that has sent nothing yet, as a client the system has not run
// since it connected, keeps its thread for a second while another waits:
// its request, sent then, is answered; the waiting one is served after it.
TEST_F(TServerPressure, AConnectionThatHasSentNothingYetKeepsItsThreadASecond) {
    TServerProcess server({"--release", Release, "--threads", "1"});
    TRawClient late(server.Url);
    Pause(100);
    TRawClient waiting(server.Url);
    waiting.Send();
    // Well within the second, with room for a loaded machine.
    Pause(300);
    ASSERT_TRUE(late.Open());
    late.Send();
    const std::string answer = late.Answer();
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(waiting.Answer().find("200 OK"), std::string::npos);
}
