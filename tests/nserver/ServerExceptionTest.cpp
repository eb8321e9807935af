/*
 * Checks how ENError splits a marked text into message, alternative message and parameters, which
 * codes its constructors give, and when its list of ignorable errors comes into being.
 */
#include "nserver/ServerException.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

struct SplitCase {
    const char* Text;
    const char* Msg;
    const char* Alter;
    const char* Params;
};

class ENErrorSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ENErrorSplit, MarkersSplitMessage) {
    const SplitCase& c = GetParam();
    ENError e(c.Text, 7);
    // The split parts are extra views: Message keeps the full text, markers included.
    EXPECT_EQ(e.Message, c.Text);
    EXPECT_EQ(e.Msg(), c.Msg);
    EXPECT_EQ(e.AlterMsg(), c.Alter);
    EXPECT_EQ(e.Params(), c.Params);
    EXPECT_EQ(e.Code(), 7);
}

// The markers count in one order only, ALTERMSG before EXINFO. In the last case EXINFO comes
// first, so it stays inside the message and the parameters are empty.
INSTANTIATE_TEST_SUITE_P(Cases, ENErrorSplit,
                         ::testing::Values(SplitCase{"A<ALTERMSG>B<EXINFO>C", "A", "B", "C"},
                                           SplitCase{"A<EXINFO>C", "A", "", "C"},
                                           SplitCase{"A<ALTERMSG>B", "A", "B", ""},
                                           // an empty message part falls back to the whole text
                                           SplitCase{"<ALTERMSG>B", "<ALTERMSG>B", "B", ""},
                                           SplitCase{"plain", "plain", "", ""},
                                           SplitCase{"A<EXINFO>C<ALTERMSG>D", "A<EXINFO>C", "D",
                                                     ""}));

TEST(ENError, MsgFallsBackToMessageAndCodes) {
    ENError e("src", "", "info", 5);
    EXPECT_EQ(e.Msg(), "src");
    EXPECT_FALSE(e.IsServerConnectionInvalid());
    EXPECT_TRUE(ENError("lost", E_ABORT_CODE).IsServerConnectionInvalid());
    // This is 0x80004004 read as a signed 32-bit number, the code that marks a lost connection in
    // the check above.
    EXPECT_EQ(E_ABORT_CODE, -2147467260);
    // Plain gives 0, while the two-text constructor gives -1.
    EXPECT_EQ(ENError::Plain("x").Code(), 0);
    EXPECT_EQ(ENError("m", "i").Code(), -1);
}

TEST(ENError, IgnoreListCreatedOnFirstAdd) {
    ENError e("m", -1);
    // No list at all, rather than an empty one, until the first pair is added.
    EXPECT_FALSE(e.IgnoreParams());
    e.AddIgnoreParam("c1", "p1");
    e.AddIgnoreParam("c2", "");
    ASSERT_TRUE(e.IgnoreParams());
    ASSERT_EQ(e.IgnoreParams()->size(), 2u);
    EXPECT_EQ((*e.IgnoreParams())[1].Code, "c2");
}

} // namespace
} // namespace cu
