#pragma once

#include "transport/HTTPClient.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cu {

// Bounds on one answer, shared by both back ends. An answer that has begun
// must keep moving (at least `StallBytes` within `StallTimeout` seconds); its
// size never exceeds `MaxAnswerSize`.
struct TfxTransferLimits {
    int StallTimeout = 120;
    int64_t MaxAnswerSize = int64_t(256) << 20;
    static constexpr int64_t StallBytes = 1024;
};

// An answer that stopped making progress, or did not begin within the
// first-byte limit: the connection is taken as lost.
class EfxAnswerStalled : public EfxHttpError {
public:
    using EfxHttpError::EfxHttpError;
    const char* ClassName() const noexcept override { return "EfxAnswerStalled"; }
};

// An answer larger than `MaxAnswerSize`, announced or received.
class EfxAnswerTooLarge : public EfxHttpError {
public:
    using EfxHttpError::EfxHttpError;
    const char* ClassName() const noexcept override { return "EfxAnswerTooLarge"; }
};

// While one lives, requests that get no first byte of an answer within
// `StallTimeout` × `multiple` seconds give up; otherwise waiting for the
// first byte is unlimited (long server tasks answer late). Process-wide, so
// a job's pool thread sees it too.
class TfxFirstByteWaitScope {
public:
    explicit TfxFirstByteWaitScope(int multiple);
    ~TfxFirstByteWaitScope();
    TfxFirstByteWaitScope(const TfxFirstByteWaitScope&) = delete;
    TfxFirstByteWaitScope& operator=(const TfxFirstByteWaitScope&) = delete;

private:
    int FPrevious;
};

// The multiple in force; 0 = unlimited.
int FirstByteWaitMultiple();

// Watches the progress of one answer. The clock starts at `Begin`; the
// first received byte ends the first-byte wait; from then on each
// `StallBytes` received restart the stall clock.
class TfxStallWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit TfxStallWatch(TfxTransferLimits limits = {}) : FLimits(limits) {}

    // A new answer is awaited; the first-byte limit is taken from the scope
    // in force.
    void Begin();
    void End() { FArmed = false; }
    bool Armed() const { return FArmed; }

    void Received(int64_t n);
    // How long the next read may wait: empty = without limit; zero or less =
    // the limit is already over.
    std::optional<std::chrono::milliseconds> NextWait() const;
    // True (and remembered) when the limit is over.
    bool CheckExpired();
    bool Stalled() const { return FStalled; }
    // Some byte of the awaited answer has arrived.
    bool AnswerBegun() const { return FArmed && FFlowing; }
    void MarkStalled() { FStalled = true; }

    // Adds `n` body bytes to the answer's size; false when it would exceed
    // the cap.
    bool AddBody(int64_t n);
    int64_t BodySize() const { return FBody; }

    // The lost-connection text for `server` (a URL as the log may show it).
    std::string StallMessage(const std::string& server) const;
    // The lost-connection text for a TLS connection that was not set up
    // (the handshake finished) within `seconds`.
    std::string HandshakeStallMessage(const std::string& server, int seconds) const;
    std::string TooLargeMessage(const std::string& server, int64_t announced = -1) const;

    const TfxTransferLimits& Limits() const { return FLimits; }

private:
    TfxTransferLimits FLimits;
    bool FArmed = false;
    bool FStalled = false;
    bool FFlowing = false;
    int FFirstByteSeconds = 0;
    Clock::time_point FStart{};
    Clock::time_point FWindowStart{};
    int64_t FWindowBytes = 0;
    int64_t FBody = 0;
};

// The StallTimeout setting's text: a positive number of seconds, otherwise
// the default.
int ParseStallTimeout(const std::string& text);

} // namespace cu
