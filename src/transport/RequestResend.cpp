/*
 * Decides whether a failed request may go out again and after what delay. A task's XML text is
 * checked for an action that changes nothing, a failure is turned into a cause plus an optional
 * server wait, and a round per request turns that failure into a delay or a refusal. Limits parsed
 * from the settings' texts bound the round by count and by time. The root tag is scanned by hand,
 * without an XML parser, and anything it cannot read counts as not repeatable.
 */
#include "transport/RequestResend.h"

#include "platform/TextCase.h"
#include "transport/PooledHTTPBackend.h"

#include <algorithm>
#include <charconv>

namespace cu {

namespace {

// The whole text must be one number once blanks are trimmed: "12 " gives 12, while "12s", "-1", an
// empty text and a value too large for int give nothing.
std::optional<int> NumberOf(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0)
        return std::nullopt;
    return n;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The root element's name and its "action" attribute; both empty when the
// text does not begin with an element.
struct TRootTag {
    // Views into the text given to `RootTag`, valid only as long as that text.
    std::string_view Name, Action;
};

TRootTag RootTag(std::string_view text) {
    // Past the declaration, comments and white space.
    for (;;) {
        while (!text.empty() && IsSpace(text.front()))
            text.remove_prefix(1);
        if (text.starts_with("<?") || text.starts_with("<!--")) {
            // An unclosed declaration or comment gives an empty tag, so the task is not taken as
            // read-only.
            const auto end = text.find(text[1] == '?' ? "?>" : "-->");
            if (end == std::string_view::npos)
                return {};
            text.remove_prefix(end + (text[1] == '?' ? 2 : 3));
            continue;
        }
        break;
    }
    if (!text.starts_with('<'))
        return {};
    text.remove_prefix(1);
    TRootTag tag;
    size_t n = 0;
    while (n < text.size() && !IsSpace(text[n]) && text[n] != '>' && text[n] != '/')
        ++n;
    tag.Name = text.substr(0, n);
    text.remove_prefix(n);
    // Attributes up to the end of the start tag.
    for (;;) {
        while (!text.empty() && IsSpace(text.front()))
            text.remove_prefix(1);
        if (text.empty() || text.front() == '>' || text.front() == '/')
            return tag;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos || eq + 1 >= text.size())
            return {};
        std::string_view name = text.substr(0, eq);
        while (!name.empty() && IsSpace(name.back()))
            name.remove_suffix(1);
        text.remove_prefix(eq + 1);
        while (!text.empty() && IsSpace(text.front()))
            text.remove_prefix(1);
        if (text.empty() || (text.front() != '"' && text.front() != '\''))
            return {};
        const char quote = text.front();
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside. Entities are not decoded.
        const auto close = text.find(quote, 1);
        if (close == std::string_view::npos)
            return {};
        if (name == "action")
            tag.Action = text.substr(1, close - 1);
        text.remove_prefix(close + 1);
    }
}

} // namespace

TfxResendLimits ParseResendLimits(const std::string& count, const std::string& seconds) {
    TfxResendLimits limits;
    // Text that is not a number leaves the default. 0 is kept and turns resending off; 500 becomes
    // 100.
    if (const auto n = NumberOf(count))
        limits.Count = std::min(*n, 100);
    if (const auto s = NumberOf(seconds); s && *s > 0)
        limits.Within = std::chrono::seconds(std::min(*s, 3600));
    return limits;
}

bool IsReadOnlyTask(std::string_view task) {
    const TRootTag tag = RootTag(task);
    // Action names must match exactly, letter case included; an unlisted action counts as changing
    // something.
    if (SameTextAscii(tag.Name, "CLIENTUPDATE"))
        return tag.Action == "get_file" || tag.Action == "compare_files" ||
               tag.Action == "get_resource_description";
    return SameTextAscii(tag.Name, "SESSIONPROVIDER") && tag.Action == "check_sessions_count";
}

TfxFailure StatusFailure(int status, std::string_view retryAfter) {
    TfxFailure f;
    switch (status) {
    case 502:
        f.Cause = TfxResendCause::BadGateway;
        break;
    case 503:
        f.Cause = TfxResendCause::Unavailable;
        break;
    case 504:
        f.Cause = TfxResendCause::GatewayTimeout;
        break;
    default:
        // Other statuses keep the cause None, which `NextWait` answers with no resend, and their
        // Retry-After is not read.
        return f;
    }
    if (const auto s = NumberOf(retryAfter))
        f.RetryAfter = std::chrono::seconds(std::min(*s, 86400));
    return f;
}

TfxFailure RaisedFailure(const std::exception& e, IfxHttpRequest& request) {
    // An error that carries a status is judged by that status alone; only other errors are
    // compared with the two connection failures.
    if (const auto* status = dynamic_cast<const EfxProtocolError*>(&e))
        return StatusFailure(status->ErrorCode, status->RetryAfter);
    TfxFailure f;
    if (request.SameError(e, fxErrRefused))
        f.Cause = TfxResendCause::Refused;
    else if (request.SameError(e, fxErrNoAnswer))
        f.Cause = TfxResendCause::NoAnswer;
    return f;
}

// Keeps a reference to `limits`, so they must outlive the round. The deadline is fixed here, so
// time spent on the attempts themselves counts too.
TfxResendRound::TfxResendRound(const TfxResendLimits& limits)
    : FLimits(limits), FDeadline(std::chrono::steady_clock::now() + limits.Within) {}

std::optional<std::chrono::milliseconds> TfxResendRound::NextWait(const TfxFailure& failure) {
    using std::chrono::milliseconds;
    if (failure.Cause == TfxResendCause::None || FResends >= FLimits.Count)
        return std::nullopt;
    // Doubling from the first wait, then anywhere in its upper half.
    const int shift = std::min(FResends, 20);
    // With the defaults the ceilings run 250, 500, 1000 ms and so on, reaching 8000 at the sixth
    // resend. The shift stops at 20 so that a high count cannot overflow the product.
    const milliseconds ceiling =
        std::min(FLimits.MaxWait, milliseconds(FLimits.FirstWait.count() << shift));
    // One generator per thread, seeded once, so concurrent rounds need no lock.
    static thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<long long> spread(ceiling.count() / 2, ceiling.count());
    milliseconds wait(spread(random));
    // The server's own wish wins, within the same bound.
    if (failure.RetryAfter)
        wait = std::min(FLimits.MaxWait, std::max(wait, *failure.RetryAfter));
    // A wait that would end past the deadline is refused before it is booked, so `Resends` counts
    // granted waits only.
    if (std::chrono::steady_clock::now() + wait > FDeadline)
        return std::nullopt;
    ++FResends;
    return wait;
}

bool TfxResendLog::First(TfxResendCause cause) {
    const unsigned bit = 1u << static_cast<unsigned>(cause);
    // Setting the bit and reading the old value are one atomic step, so of two threads reporting
    // the same cause just one gets true. BadGateway, value 3, uses bit 8.
    return (FSeen.fetch_or(bit) & bit) == 0;
}

std::string CauseText(TfxResendCause cause) {
    switch (cause) {
    case TfxResendCause::Refused:
        return "refused the connection";
    case TfxResendCause::NoAnswer:
        return "closed the connection before answering";
    case TfxResendCause::BadGateway:
        return "answered 502 Bad Gateway";
    case TfxResendCause::Unavailable:
        return "answered 503 Service Unavailable";
    case TfxResendCause::GatewayTimeout:
        return "answered 504 Gateway Timeout";
    case TfxResendCause::None:
        break;
    }
    return "failed";
}

} // namespace cu
