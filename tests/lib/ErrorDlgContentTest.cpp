// What the error dialog shows, shared by its windowed forms: whether the
// errors may be let pass, the rows, the pages' texts and what Ctrl+C copies.

#include "lib/ErrorDlgContent.h"

#include <gtest/gtest.h>

using namespace cu;

namespace {

// The middle entry has no flags attribute, so the rows expected from this list show that an absent
// attribute reads as 0, the same as an explicit "0".
const std::string kList = "<ERROR code=\"9\"><ERROR-LIST>"
                          "<E flags=\"1\"><MESSAGE><![CDATA[можно]]></MESSAGE></E>"
                          "<E><MESSAGE><![CDATA[без признака]]></MESSAGE></E>"
                          "<E flags=\"0\"><MESSAGE><![CDATA[нельзя]]></MESSAGE></E>"
                          "</ERROR-LIST></ERROR>";

// Putting flags and message into one string lets a single comparison check the number, order and
// content of the rows; a failure then prints both lists whole.
std::vector<std::string> RowTexts(const TErrorDlgContent& c) {
    std::vector<std::string> rows;
    for (const TErrorDlgRow& row : c.Rows)
        rows.push_back(std::to_string(row.Flags) + " " + row.Msg);
    return rows;
}

} // namespace

TEST(ErrorDlgContent, OneErrorShowsItsListOrItsMessage) {
    const TErrorDlgContent list = TErrorDlgContent::One({kList, "сообщение", "X", true, false});
    EXPECT_EQ(RowTexts(list), (std::vector<std::string>{"1 можно", "0 без признака", "0 нельзя"}));
    EXPECT_EQ(list.Response.rfind("<ERROR", 0), 0u) << list.Response;
    EXPECT_TRUE(list.CanIgnore);
    EXPECT_FALSE(list.CanIgnoreAll);

    // A response that does not parse as an error list yields no rows, so the message becomes the
    // only row, with flags 0.
    const TErrorDlgContent raw =
        TErrorDlgContent::One({"not xml <", "сообщение", "", false, false});
    EXPECT_EQ(RowTexts(raw), (std::vector<std::string>{"0 сообщение"}));
    EXPECT_EQ(raw.Response, "not xml <") << "shown as it came";
    EXPECT_EQ(raw.AltMsg, "");
}

TEST(ErrorDlgContent, AListMayBeLetPassOnlyWhenEveryErrorMayBe) {
    // CanIgnore needs the flag on every error. CanIgnoreAll differs: in the second case one of the
    // two errors carries it and that is enough, while the third case, where no error has it, gives
    // false.
    const struct {
        std::vector<TNErrorDlgError> errors;
        bool canIgnore, canIgnoreAll;
    } cases[] = {
        {{{"", "a", "", true, false}, {"", "b", "", false, false}}, false, false},
        {{{"", "a", "", true, false}, {"", "b", "", true, true}}, true, true},
        {{{"", "a", "", true, false}}, true, false},
    };
    for (const auto& c : cases) {
        const TErrorDlgContent content = TErrorDlgContent::List(c.errors);
        EXPECT_EQ(content.CanIgnore, c.canIgnore) << c.errors.size();
        EXPECT_EQ(content.CanIgnoreAll, c.canIgnoreAll) << c.errors.size();
    }
    // Answers that are not XML stay off the answer page of a list.
    const TErrorDlgContent mixed =
        TErrorDlgContent::List({{"not xml", "a", "", true, false}, {kList, "b", "", true, false}});
    EXPECT_EQ(mixed.Response.find("not xml"), std::string::npos);
    // One row comes from message "a", whose response has no list, and three from kList.
    EXPECT_EQ(mixed.Rows.size(), 4u);
}

TEST(ErrorDlgContent, CopyTextJoinsMessagesAndExtraInformation) {
    const TErrorDlgContent c = TErrorDlgContent::List(
        {{"", "A", "X", false, false}, {"", "", "", false, false}, {"", "B", "Y\n", false, false}});
    EXPECT_EQ(c.ErrorsText(), "A\r\rB") << "an empty message adds no separator";
    EXPECT_EQ(c.AltMsg, "X\r\nY\r\n") << "each error's information on lines of its own";
    EXPECT_EQ(c.CopyText(), "A\r\rB\r\rX\r\nY\r\n");
    // CR LF counts as one break and the lone CR after it as another, hence the empty line; the
    // last line gets a break too.
    EXPECT_EQ(MemoLines("a\r\n\rb\nc"), "a\r\n\r\nb\r\nc\r\n");
}
