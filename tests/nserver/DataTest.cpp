/*
 * Checks how provider metadata and fetched rows are turned from the server's answers into the
 * client's own types, and how currency values are read and written as text. The session tests
 * script an answer on the fixture's transport, call the server object and then look at the result
 * or at the task that was sent. The currency tests need no session and call the conversion
 * functions directly.
 */
#include "lib/StringUtils.h"
#include "nserver/SessionFixture.h"

namespace cu::test {
namespace {

TEST_F(SessionFixture, MetadataAsXmlEqualsTheArrayForm) {
    Transport->Metadata = "<M><fields><f type=\"0\" name=\"NAME\" len=\"40\" scale=\"0\"/>"
                          "<f type=\"3\" name=\"SUM\" len=\"0\" scale=\"4\"/></fields><header/>"
                          "<params><p type=\"1\" name=\"D\" len=\"0\" scale=\"0\"/></params></M>";
    TNServerMetadata fromXml, fromArray;
    Server.GetMetadata("prov", fromXml);
    // The array form has three groups: fields, header and params. Each group is four parallel
    // columns of types, names, lengths and scales, so the second field is read across them as 3,
    // "SUM", 0, 4.
    Transport->Metadata = VarArrayOf(
        {VarArrayOf({VarArrayOf({int32_t(0), int32_t(3)}), VarArrayOf({"NAME", "SUM"}),
                     VarArrayOf({int32_t(40), int32_t(0)}), VarArrayOf({int32_t(0), int32_t(4)})}),
         VarArrayOf({VarArrayOf({}), VarArrayOf({}), VarArrayOf({}), VarArrayOf({})}),
         VarArrayOf({VarArrayOf({int32_t(1)}), VarArrayOf({"D"}), VarArrayOf({int32_t(0)}),
                     VarArrayOf({int32_t(0)})})});
    Server.GetMetadata("prov", fromArray);
    EXPECT_EQ(fromXml, fromArray);
    ASSERT_EQ(fromXml.Fields.size(), 2u);
    EXPECT_EQ(fromXml.Fields[1].DataType, TNDataType::dtCurrency);
    EXPECT_EQ(fromXml.Fields[1].Scale, 4);
    EXPECT_TRUE(fromXml.Header.empty());

    // A missing header is an error, while the empty one above is accepted.
    Transport->Metadata = "<M><fields/><params/></M>";
    try {
        Server.GetMetadata("prov", fromXml);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "XML format error: child node with name \"header\" not found");
    }
}

TEST_F(SessionFixture, FetchSendsEmptyListsAndReadsTheAnswerAsText) {
    Transport->Answer(
        "DATASETFETCH/fetch",
        {{"<RESULT recordCount=\"7\" fieldCount=\"2\" rowCount=\"2\" headerCount=\"1\" "
          "deletedCount=\"0\" dataVersion=\"12.5\" finished=\"0\">"
          "<HEADER><![CDATA[h1\n]]></HEADER><RESULT><![CDATA[a;b\nc;d\n]]></RESULT></RESULT>"}});
    Variant header, deleted;
    bool finished = true;
    // The version goes both ways. A TCurrency counts ten-thousandths, so 10000 is sent as "1", and
    // the answer's "12.5" comes back as 125000.
    TCurrency version{10000};
    int32_t records = 0;
    const Variant rows =
        Server.Fetch("prov", Variant(), Variant(), VarArrayOf({"A", "B"}), Variant(), Variant(),
                     100, Variant(), header, finished, version, records, deleted);
    TXMLNode task = Transport->LastTask("DATASETFETCH/fetch");
    EXPECT_EQ(task.Attribute("providerName").AsString(), "prov");
    // Empty Variants are sent as the word emptyArray, not left out, while a filled list such as A
    // and B is joined with semicolons.
    EXPECT_EQ(task.Attribute("paramNames").AsString(), "emptyArray");
    EXPECT_EQ(task.Attribute("paramValues").AsString(), "emptyArray");
    EXPECT_EQ(task.Attribute("fields").AsString(), "A;B");
    EXPECT_EQ(task.Attribute("maxRows").AsString(), "100");
    EXPECT_EQ(task.Attribute("dataVersion").AsString(), "1");
    EXPECT_EQ(records, 7);
    EXPECT_FALSE(finished);
    EXPECT_EQ(version, TCurrency{125000});
    // The column index comes first and the row second: in "a;b\nc;d" the place (1, 0) is b and (0,
    // 1) is c.
    EXPECT_EQ(rows.AsArray().At(1, 0).AsString(), "b");
    EXPECT_EQ(rows.AsArray().At(0, 1).AsString(), "c");
    EXPECT_EQ(header.AsArray().At(0).AsString(), "h1");

    Transport->Answer("DATASETFETCH/fetch", {{"<RESULT fieldCount=\"1\"/>"}});
    try {
        Server.Fetch("prov", Variant(), Variant(), Variant(), Variant(), Variant(), 1, Variant(),
                     header, finished, version, records, deleted);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "XMLPr.ExtractVal:\rXML format error!");
    }
}

// Value is the amount times 10000, the form in which TCurrency keeps it.
struct CurrCase {
    const char* Text;
    int64_t Value;
};

class Currency : public ::testing::TestWithParam<CurrCase> {};

TEST_P(Currency, TextRoundTrip) {
    EXPECT_EQ(TextToCurr(GetParam().Text).Value, GetParam().Value);
    // The text must come back exactly, so the cases are written in the shortest form: "12.5" and
    // not "12.5000".
    EXPECT_EQ(CurrToText({GetParam().Value}), GetParam().Text);
}

// The last case is the largest value that fits: INT64_MAX ten-thousandths.
INSTANTIATE_TEST_SUITE_P(Cases, Currency,
                         ::testing::Values(CurrCase{"0", 0}, CurrCase{"12.5", 125000},
                                           CurrCase{"-3.0001", -30001},
                                           CurrCase{"922337203685477.5807", INT64_MAX}));

TEST(CurrencyBad, IsAConversionError) {
    // "1.23456" fails for its fifth decimal, which would not fit into ten-thousandths; it is
    // refused, not rounded. A lone "-" has no digits.
    for (const char* bad : {"", "1.23456", "abc", "1.2x", "-"})
        EXPECT_THROW(TextToCurr(bad), EConvertError) << bad;
}

} // namespace
} // namespace cu::test
