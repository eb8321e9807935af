#pragma once

#include "transport/HTTPClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace cu {

// How often, and for how long, a request that only reads is sent again after
// the server refused it, cut it before answering, or said it is busy: the
// "RetryCount" and "RetryTime" settings of the HTTP section.
struct TfxResendLimits {
    int Count = 6;
    std::chrono::seconds Within{60};
    // The wait before a resend doubles from `FirstWait` up to `MaxWait`;
    // a server's Retry-After is honoured up to `MaxWait` too.
    std::chrono::milliseconds FirstWait{250};
    std::chrono::milliseconds MaxWait{8000};
};

// The settings' texts: a count of 0 or more and a positive number of
// seconds; anything else keeps the default.
TfxResendLimits ParseResendLimits(const std::string& count, const std::string& seconds);

// Whether a task only reads, so that running it twice changes nothing: the
// update protocol's get_file, compare_files and get_resource_description,
// and the session check before a login.
bool IsReadOnlyTask(std::string_view task);

enum class TfxResendCause { None, Refused, NoAnswer, BadGateway, Unavailable, GatewayTimeout };

// What a failed request says of the server: why it may be sent again (None:
// it may not), and the wait the server asked for.
struct TfxFailure {
    TfxResendCause Cause = TfxResendCause::None;
    std::optional<std::chrono::milliseconds> RetryAfter;
};

// From an answer's status and its Retry-After header (delta seconds; a date
// or anything else is ignored, the back-off then applies).
TfxFailure StatusFailure(int status, std::string_view retryAfter);
// From a failure a back end raised.
TfxFailure RaisedFailure(const std::exception& e, IfxHttpRequest& request);

// The resends of one request: each call of `NextWait` books one and says how
// long to wait before it, with jitter, so that many clients turned away at
// once do not come back at once; nothing when the limits are used up.
class TfxResendRound {
public:
    explicit TfxResendRound(const TfxResendLimits& limits);
    std::optional<std::chrono::milliseconds> NextWait(const TfxFailure& failure);
    int Resends() const { return FResends; }

private:
    const TfxResendLimits& FLimits;
    std::chrono::steady_clock::time_point FDeadline;
    int FResends = 0;
};

// The log line of a cause, written once per cause for each connection.
class TfxResendLog {
public:
    // True the first time `cause` is seen.
    bool First(TfxResendCause cause);

private:
    std::atomic<unsigned> FSeen{0};
};

// What a cause means, for the log.
std::string CauseText(TfxResendCause cause);

} // namespace cu
