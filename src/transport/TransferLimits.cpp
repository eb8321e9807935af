/*
 * Keeps time and size limits on one answer at a time and words the errors for them. `Begin` arms
 * the watch, received bytes move its window, and the time left is worked out from the clock on
 * request, so there is no timer and the caller has to ask. The limit on the first byte comes from
 * a process-wide multiple that a scope object sets and puts back. Body size is counted apart from
 * the stall window.
 */
#include "transport/TransferLimits.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string_view>

namespace cu {

namespace {

std::atomic<int> GFirstByteWaitMultiple{0};

std::string SizeText(int64_t bytes) {
    // Only whole mebibytes are shortened: 268435456 gives "256 MiB", 1048577 stays in bytes.
    if (bytes >= (int64_t(1) << 20) && bytes % (int64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

TfxFirstByteWaitScope::TfxFirstByteWaitScope(int multiple)
    : FPrevious(GFirstByteWaitMultiple.exchange(multiple)) {}

TfxFirstByteWaitScope::~TfxFirstByteWaitScope() {
    GFirstByteWaitMultiple.store(FPrevious);
}

int FirstByteWaitMultiple() {
    return GFirstByteWaitMultiple.load();
}

void TfxStallWatch::Begin() {
    FArmed = true;
    FStalled = false;
    FFlowing = false;
    // Read once per answer, so a scope that opens or ends later does not move this limit. A
    // multiple of 3 with 120 s gives 360 s; 0 means no limit.
    FFirstByteSeconds = FirstByteWaitMultiple() * FLimits.StallTimeout;
    FStart = Clock::now();
    FWindowStart = FStart;
    FWindowBytes = 0;
    FBody = 0;
}

void TfxStallWatch::Received(int64_t n) {
    if (n <= 0)
        return;
    if (!FFlowing) {
        FFlowing = true;
        // The window restarts at the first byte, so the wait before it is not counted as a stall.
        FWindowStart = Clock::now();
        FWindowBytes = 0;
    }
    FWindowBytes += n;
    // Bytes beyond the threshold are not carried over: 600 and 600 reach 1200, and the next window
    // starts at 0.
    if (FWindowBytes >= TfxTransferLimits::StallBytes) {
        FWindowStart = Clock::now();
        FWindowBytes = 0;
    }
}

std::optional<std::chrono::milliseconds> TfxStallWatch::NextWait() const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    if (!FArmed)
        return std::nullopt;
    if (!FFlowing) {
        if (FFirstByteSeconds <= 0)
            return std::nullopt;
        return duration_cast<milliseconds>(FStart + seconds(FFirstByteSeconds) - Clock::now());
    }
    // The cast drops fractions, so less than 1 ms left becomes 0, which `CheckExpired` takes as
    // over.
    return duration_cast<milliseconds>(FWindowStart + seconds(FLimits.StallTimeout) - Clock::now());
}

bool TfxStallWatch::CheckExpired() {
    const auto wait = NextWait();
    // Once set, the mark stays until the next `Begin`, even if more bytes arrive.
    if (wait && wait->count() <= 0)
        FStalled = true;
    return FStalled;
}

bool TfxStallWatch::AddBody(int64_t n) {
    FBody += n;
    // An answer of exactly the limit passes. The bytes are added even when the result is false.
    return FBody <= FLimits.MaxAnswerSize;
}

std::string TfxStallWatch::StallMessage(const std::string& server) const {
    const std::string limit = std::to_string(FLimits.StallTimeout);
    if (!FFlowing)
        return "The server " + server + " did not begin to answer within " +
               std::to_string(FFirstByteSeconds) + " s (StallTimeout " + limit + " s x " +
               std::to_string(FFirstByteSeconds / std::max(1, FLimits.StallTimeout)) +
               "); the connection is taken as lost";
    return "The answer of " + server + " stalled: less than 1 KiB arrived within " + limit +
           " s (StallTimeout); the connection is taken as lost";
}

std::string TfxStallWatch::HandshakeStallMessage(const std::string& server, int seconds) const {
    return "The server " + server + " did not set up the TLS connection within " +
           std::to_string(seconds) + " s (" +
           (seconds < FLimits.StallTimeout ? std::string("the connection time-out")
                                           : "StallTimeout") +
           "); the connection is taken as lost";
}

std::string TfxStallWatch::TooLargeMessage(const std::string& server, int64_t announced) const {
    const std::string limit = SizeText(FLimits.MaxAnswerSize);
    // A negative `announced` means no size was given beforehand, and the text then speaks of the
    // answer itself.
    if (announced >= 0)
        return "The answer of " + server + " announces " + std::to_string(announced) +
               " bytes, more than the limit of " + limit + "; it was refused";
    return "The answer of " + server + " is larger than the limit of " + limit + "; it was refused";
}

int ParseStallTimeout(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // 0 gives the default rather than an unlimited wait, as do "90 s" and a number too large for
    // int.
    if (ec != std::errc() || end != t.data() + t.size() || value <= 0)
        return TfxTransferLimits{}.StallTimeout;
    return value;
}

} // namespace cu
