// A job status answer as the session reads it while it polls a job.
#include "nserver/Session.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Answers every status request with the fuzzer's text.
class TStatusConnection : public cu::INServerConnection {
public:
    // Replaced before each status request; the one connection object lives on from input to input.
    std::string Answer;
    std::string GetConnectionMode() override { return "FUZZ"; }
    void Connect(const std::string&, bool) override {}
    void Disconnect() override {}
    void SetSessionID(int64_t) override {}
    void BeforeClose() override {}
    std::string ProcessJob(const std::string&, bool) override { return "<R/>"; }
    int32_t StartJob(const std::string&) override { return 1; }
    bool CancelJob(int32_t) override { return false; }
    // The job number is ignored, and this is the only method whose answer depends on the input;
    // the others return fixed values.
    cu::Variant GetJobStatus(int32_t) override { return cu::Variant(Answer); }
    std::string FetchJob(int32_t) override { return ""; }
    cu::Variant GetMetadata(const std::string&) override { return cu::Variant(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto connection = std::make_shared<TStatusConnection>();
    // The static initialiser runs Init just once, on the first input. Later inputs reach the same
    // server through the same connection, so state kept there carries over between them.
    static cu::TNServer& server = []() -> cu::TNServer& {
        cu::DefaultServer().Init(connection);
        return cu::DefaultServer();
    }();
    connection->Answer.assign(reinterpret_cast<const char*>(data), size);
    cu::TNServerJobStatus status;
    // A cu::Exception is an accepted outcome for a malformed status; any other exception type
    // escapes and counts as a crash.
    try {
        server.GetJobStatus(1, status);
    } catch (const cu::Exception&) {
    }
    return 0;
}
