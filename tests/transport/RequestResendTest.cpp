// Which requests may go twice, and how long a resend waits.

#include "transport/RequestResend.h"

#include <gtest/gtest.h>

using namespace cu;
using std::chrono::milliseconds;

// The decision rests on the action attribute of the root element. A prolog, a comment, single
// quotes or a lower-case element name before it change nothing, while a nested task, the action's
// name in another attribute or text cut off inside the quotes counts as not repeatable.
TEST(RequestResend, OnlyTasksThatReadMayGoTwice) {
    const struct {
        const char* Task;
        bool ReadOnly;
    } cases[] = {
        {"<CLIENTUPDATE action=\"get_file\" file_name=\"a\" offset=\"0\"/>", true},
        {"<?xml version=\"1.0\"?>\n<!-- c --> <clientupdate action='compare_files'><FILE/>"
         "</clientupdate>",
         true},
        {"<CLIENTUPDATE zip_result=\"1\" action=\"get_resource_description\"/>", true},
        {"<SESSIONPROVIDER action=\"check_sessions_count\" LOGIN=\"x\"/>", true},
        {"<SESSIONPROVIDER action=\"login\" LOGIN=\"x\"/>", false},
        {"<SESSIONPROVIDER action=\"logout\"/>", false},
        {"<CLIENTUPDATE action=\"commit\"/>", false},
        {"<CLIENTUPDATE file_name=\"get_file\"/>", false},
        {"<TASK><CLIENTUPDATE action=\"get_file\"/></TASK>", false},
        {"<CLIENTUPDATE action=\"get_file", false},
        {"get_file", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsReadOnlyTask(c.Task), c.ReadOnly) << c.Task;
}

TEST(RequestResend, SettingsKeepTheirDefaultsForNonsense) {
    const TfxResendLimits defaults;
    EXPECT_EQ(ParseResendLimits("", "").Count, defaults.Count);
    // Zero is a valid count and is kept, whereas a zero time, as in the "3", "0" case, falls back
    // to the default.
    EXPECT_EQ(ParseResendLimits("0", "").Count, 0);
    EXPECT_EQ(ParseResendLimits("-1", "x").Count, defaults.Count);
    EXPECT_EQ(ParseResendLimits("3", "0").Within, defaults.Within);
    EXPECT_EQ(ParseResendLimits("3", "15").Within, std::chrono::seconds(15));
    // A count that is too large is cut to 100, not replaced by the default.
    EXPECT_EQ(ParseResendLimits("100000", "").Count, 100);
}

// Doubling waits with jitter, the server's Retry-After honoured within the
// same cap, and nothing once the count or the time is used up.
TEST(RequestResend, WaitsGrowWithinTheirBounds) {
    TfxResendLimits limits;
    limits.Count = 4;
    TfxResendRound round(limits);
    const TfxFailure busy = StatusFailure(503, "");
    const auto first = round.NextWait(busy);
    ASSERT_TRUE(first);
    EXPECT_GE(*first, limits.FirstWait / 2);
    EXPECT_LE(*first, limits.FirstWait);
    // Blanks around the number are ignored, and 3 seconds come back as exactly 3000 ms, without
    // jitter.
    const auto second = round.NextWait(StatusFailure(503, " 3 "));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, milliseconds(3000));
    EXPECT_EQ(*round.NextWait(StatusFailure(502, "86400")), limits.MaxWait);
    // Fourth wait of the four allowed; those set by Retry-After used up the count too.
    EXPECT_TRUE(round.NextWait(busy));
    EXPECT_FALSE(round.NextWait(busy)) << "the count is used up";
    // A new round for each check, so the refusal comes from the status and not from a spent count.
    EXPECT_FALSE(TfxResendRound(limits).NextWait(StatusFailure(500, "")));
    EXPECT_FALSE(TfxResendRound(limits).NextWait(StatusFailure(404, "1")));
    // The 2 seconds asked for exceed the 1 second left, so the round gives up instead of
    // shortening the wait.
    limits.Within = std::chrono::seconds(1);
    EXPECT_FALSE(TfxResendRound(limits).NextWait(StatusFailure(504, "2")))
        << "a wait past the time allowed";
    EXPECT_EQ(StatusFailure(503, "Fri, 31 Dec 1999 23:59:59 GMT").RetryAfter, std::nullopt);
}
