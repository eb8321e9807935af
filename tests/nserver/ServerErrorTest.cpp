/*
 * Checks how answer texts of the server become error objects and exceptions, and how those turn
 * back into text or into markers on a task. ErrorFromText is the usual entry: it tells errors from
 * results and fills the object whose fields, exception and handled state the tests then inspect.
 * The same XML is also given to ENError::CreateFromServerResult, since both paths must agree on
 * the markers. The last test applies the parsing to batch jobs, where the task itself shrinks as
 * parts complete.
 */
#include "lib/PluginInterop.h"
#include "lib/XMLLookup.h"
#include "nserver/AnswerErrors.h"
#include "nserver/BackgroundJob.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

// One answer text and what it should be read as. With IsError false the remaining fields are not
// compared.
struct TextCase {
    std::string Text;
    bool IsError;
    const char* SourceType;
    int32_t Code;
    std::string Message;
};

class ErrorFromTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorFromTextCases, ClassifiesAnswers) {
    const TextCase& c = GetParam();
    INServerErrorPtr e;
    ASSERT_EQ(ErrorFromText(c.Text, e), c.IsError);
    // For an ordinary result the pointer must stay empty, so the test leaves before the field
    // checks would dereference it.
    if (!c.IsError) {
        EXPECT_FALSE(e);
        return;
    }
    EXPECT_EQ(e->GetSourceType(), c.SourceType);
    EXPECT_EQ(e->GetCode(), c.Code);
    EXPECT_EQ(e->GetMessage(), c.Message);
}

const std::string kXml = "<ERROR code=\"8\"><MESSAGE><![CDATA[Сессия]]></MESSAGE></ERROR>";

// The cases fix the edges: a space may follow "exception:", the prefix is case-sensitive, and a
// missing code reads as -1. "YUL-0008" gives 8, while "YUL-ABCD" has no number and gives -1; both
// get a heading line before the original text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorFromTextCases,
    ::testing::Values(TextCase{"error:" + kXml, true, "error:", 8, "Сессия"},
                      TextCase{"exception: " + kXml, true, "exception:", 8, "Сессия"},
                      TextCase{"error:<ERROR/>", true, "error:", -1, ""},
                      TextCase{"YUL-0008 нет прав", true, "YUL-", 8,
                               "Произошла серверная ошибка\rYUL-0008 нет прав"},
                      TextCase{"YUL-ABCD x", true, "YUL-", -1,
                               "Произошла серверная ошибка\rYUL-ABCD x"},
                      TextCase{"Error:<ERROR/>", false, "", 0, ""},
                      TextCase{"<RESULT/>", false, "", 0, ""}));

TEST(ServerError, ErrorXmlOnlyForErrorTextsAndEveryField) {
    INServerErrorPtr e;
    // The input mixes odd forms on purpose: two CDATA sections that join into "ab", a lower-case
    // altermsg, an OTHER element that must not be counted, and a pair without PARAM, which reads
    // as an empty string.
    ASSERT_TRUE(
        ErrorFromText("error:<E code=\"5\"><MESSAGE><![CDATA[a]]><![CDATA[b]]></MESSAGE>"
                      "<altermsg><![CDATA[alt]]></altermsg><PARAMS><![CDATA[p]]></PARAMS>"
                      "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"c1\" PARAM=\"p1\"/><OTHER CODE=\"x\"/>"
                      "<IGNORE_PARAMS CODE=\"c2\"/></IGNORE_PARAMS></E>",
                      e));
    EXPECT_EQ(e->GetMessage(), "ab");
    EXPECT_EQ(e->GetExInfo(), "alt");
    EXPECT_EQ(e->GetParams(), "p");
    EXPECT_TRUE(e->GetIgnorable());
    // Stops the test on a wrong count, because the lines below read index 1.
    ASSERT_EQ(e->GetIgnoreParamCount(), 2);
    EXPECT_EQ(e->GetIgnoreParamCode(1), "c2");
    EXPECT_EQ(e->GetIgnoreParamValue(1), "");
    EXPECT_NE(e->GetErrorXML().find("<E code"), std::string::npos);

    ENError ex = e->CreateException();
    EXPECT_EQ(ex.Msg(), "ab");
    // Message keeps the whole source text, while Msg() is just the parsed message.
    EXPECT_EQ(ex.Message, e->GetSourceData());
    EXPECT_EQ(ex.Params(), "p");
    EXPECT_EQ(ex.IgnoreParams()->size(), 2u);
    // The list of pairs travels to the exception but the ignorable flag does not: it is true on e
    // and false here.
    EXPECT_FALSE(ex.Ignorable());

    // The argument is a new string built before the call, so e can be both source and target.
    // Under the "exception:" prefix no error XML is offered.
    ASSERT_TRUE(ErrorFromText("exception:" + e->GetSourceData(), e));
    EXPECT_EQ(e->GetErrorXML(), "");
    // A code that is present but not numeric throws, unlike a missing one, and so does a prefix
    // with nothing after it.
    EXPECT_THROW(ErrorFromText("error:<E code=\"x\"/>", e), Exception);
    EXPECT_THROW(ErrorFromText("error:", e), Exception);
}

// IgnoreXml goes inside an ERROR element with code 12; Markers is the exact content expected in
// the task afterwards.
struct MarkerCase {
    std::string IgnoreXml;
    bool CodeOnly;
    std::string Markers;
};

class IgnoreMarkers : public ::testing::TestWithParam<MarkerCase> {};

// Runs the same XML through the error object, writing to a job's task, and through ENError,
// writing to a plain node. Both must give identical markers.
TEST_P(IgnoreMarkers, ErrorAndExceptionWriteTheSameMarkers) {
    const MarkerCase& c = GetParam();
    const std::string xml = "<ERROR code=\"12\">" + c.IgnoreXml + "</ERROR>";
    INServerErrorPtr e;
    ASSERT_TRUE(ErrorFromText("error:" + xml, e));
    auto job = TNServerJob::Create(nullptr, XMLLoadRoot("<T/>"));
    e->AssignIgnoreParams(job, c.CodeOnly);
    EXPECT_EQ(job->GetTaskDoc().Xml(), "<T>" + c.Markers + "</T>");

    TXMLNode doc = XMLLoadRoot("<T/>");
    ENError::CreateFromServerResult(xml).AssignIgnoreParams(doc, c.CodeOnly);
    EXPECT_EQ(doc.Xml(), "<T>" + c.Markers + "</T>");
}

// An empty list falls back to the error's own code, 12, and so does a list whose children have
// another name. With CodeOnly the param attribute is left out even when the pair has a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoreMarkers,
    ::testing::Values(MarkerCase{"<IGNORE_PARAMS/>", false, "<ignore_exception id=\"12\"/>"},
                      MarkerCase{
                          "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"a\" PARAM=\"1\"/>"
                          "<IGNORE_PARAMS CODE=\"b\" PARAM=\"2\"/></IGNORE_PARAMS>",
                          false,
                          "<ignore_exception id=\"a\" param=\"1\"/><ignore_exception id=\"b\" "
                          "param=\"2\"/>"},
                      MarkerCase{"<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"a\" PARAM=\"1\"/>"
                                 "<IGNORE_PARAMS CODE=\"b\" PARAM=\"2\"/></IGNORE_PARAMS>",
                                 true, "<ignore_exception id=\"a\"/><ignore_exception id=\"b\"/>"},
                      MarkerCase{"<IGNORE_PARAMS><X CODE=\"a\"/></IGNORE_PARAMS>", true,
                                 "<ignore_exception id=\"12\"/>"}));

TEST(ENErrorFromServerResult, XmlAndPlainTextForms) {
    // Code 0 is read as -1, and MESSAGE is found although it sits one level deeper, inside M.
    ENError x = ENError::CreateFromServerResult(
        "<ERROR code=\"0\"><M><MESSAGE><![CDATA[deep]]></MESSAGE></M>"
        "<ALTERMSG><![CDATA[more]]></ALTERMSG><PARAMS><![CDATA[p]]></PARAMS></ERROR>");
    EXPECT_EQ(x.Code(), -1);
    EXPECT_EQ(x.Msg(), "deep");
    EXPECT_EQ(x.AlterMsg(), "more");
    EXPECT_EQ(x.Params(), "p");
    EXPECT_FALSE(x.Ignorable());
    // The list object exists here even though the XML names no pairs, so callers must not take a
    // non-null list as a sign of an ignorable error.
    ASSERT_TRUE(x.IgnoreParams());

    // Plain text is split at the marker and its digits give the code, 0042 becoming 42. The
    // heading here has a space before the line break, unlike the one from ErrorFromText.
    ENError y = ENError::CreateFromServerResult("YUL-0042 текст<ALTERMSG>подробно");
    EXPECT_EQ(y.Code(), 42);
    EXPECT_EQ(y.Msg(), "Произошла серверная ошибка \rYUL-0042 текст");
    EXPECT_EQ(y.AlterMsg(), "подробно");
    EXPECT_EQ(y.ResponseData(), "YUL-0042 текст<ALTERMSG>подробно");
    EXPECT_EQ(ENError::CreateFromServerResult("plain").Code(), -1);
}

TEST(ExceptionToResult, ServerTextsPassAndOthersBecomeErrorXml) {
    // Text that already has the server's form passes unchanged, and the separate code 5 does not
    // appear in it.
    EXPECT_EQ(ExceptionToResult(ENError("YUL-0001 x", 5)), "YUL-0001 x");
    const std::string r = ExceptionToResult(ENError("сбой", 5));
    ASSERT_TRUE(r.starts_with("exception:")) << r;
    INServerErrorPtr e;
    ASSERT_TRUE(ErrorFromText(r, e));
    EXPECT_EQ(e->GetCode(), 5);
    EXPECT_EQ(e->GetMessage(), "сбой");
    // "]]>" would end a CDATA section early, so this message proves that the writer and the reader
    // handle it as a pair.
    ASSERT_TRUE(ErrorFromText(ExceptionToResult(Exception("plain ]]> text")), e));
    EXPECT_EQ(e->GetCode(), -1);
    EXPECT_EQ(e->GetMessage(), "plain ]]> text");
    ASSERT_TRUE(ErrorFromText(ExceptionToResult(EOleSysError("нет сервера", E_ABORT)), e));
    EXPECT_EQ(e->GetCode(), E_ABORT_CODE);
    EXPECT_EQ(e->GetMessage(), "нет сервера");
}

TEST(ServerError, RaiseOrAbortFollowsHandled) {
    INServerErrorPtr e;
    ASSERT_TRUE(ErrorFromText("error:" + kXml, e));
    EXPECT_THROW(e->RaiseOrAbort(), ENError);
    // With nothing to rethrow and the error not handled, the call simply returns.
    std::exception_ptr none;
    EXPECT_NO_THROW(e->ReraiseOrAbort(none));
    std::exception_ptr p = std::make_exception_ptr(Exception("x"));
    EXPECT_THROW(e->ReraiseOrAbort(p), Exception);
    // Once the error is marked handled, both calls raise EAbort instead of the real error.
    e->SetHandled(true);
    EXPECT_THROW(e->RaiseOrAbort(), EAbort);
    EXPECT_THROW(e->ReraiseOrAbort(p), EAbort);
    // The caller's pointer is taken by reference and is empty by the end.
    EXPECT_FALSE(p);
}

TEST(GetJobError, BatchRemovesCompletedSubTasksAndReadsTheFailedOne) {
    auto job = TNServerJob::Create(
        nullptr,
        XMLLoadRoot(
            "<TASK><A n=\"1\"/><ignore_exception id=\"1\"/><B n=\"2\"/><C n=\"3\"/></TASK>"));
    // Here A is complete, B failed and C is complete but comes after the failure.
    job->SetResultData("<TASK><A completed=\"true\"/><B completed=\"false\"><errStr><![CDATA["
                       "<ERROR code=\"8\"/>]]></errStr></B><C completed=\"true\"/></TASK>");
    INServerErrorPtr e;
    ASSERT_TRUE(GetJobError(job, e));
    EXPECT_EQ(e->GetCode(), 8);
    // Only A leaves the task. The ignore marker stays, B stays to be repeated, and C stays too
    // although its result says completed.
    EXPECT_EQ(job->GetTaskDoc().Xml(),
              "<TASK><ignore_exception id=\"1\"/><B n=\"2\"/><C n=\"3\"/></TASK>");
    // A batch failure keeps the result data, whereas an answer that is an error as a whole clears
    // it, as the end of the test shows.
    EXPECT_NE(job->GetResultData().find("completed=\"false\""), std::string::npos);

    job->SetResultData("<TASK><B completed=\"true\"/></TASK>");
    EXPECT_FALSE(GetJobError(job, e));
    job->SetResultData("error:" + kXml);
    ASSERT_TRUE(GetJobError(job, e));
    EXPECT_EQ(job->GetResultData(), "");
}

} // namespace
} // namespace cu
