/*
 * Checks what happens to a finished answer: warnings and hints are taken out of the XML, joined
 * into text and shown, and the cleaned document is passed on. ExtractResultMessages does the
 * splitting, and ProcessResultText adds the dialogs and returns the remaining XML. Further tests
 * run a task given as text on the default server and look at the XML that the task factories
 * build.
 */
#include "nserver/SessionFixture.h"

#include "nserver/ResultMessages.h"
#include "nserver/ServerTask.h"

namespace cu::test {
namespace {

struct ResultCase {
    std::string Answer;
    std::string Warnings;
    std::string Hints;
    std::string Cleaned;
};

class ResultMessages : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultMessages, AreTakenOutNumberedAndOnce) {
    const ResultCase& c = GetParam();
    std::string w, h;
    TXMLNode doc;
    ExtractResultMessages(c.Answer, w, h, doc);
    EXPECT_EQ(w, c.Warnings);
    EXPECT_EQ(h, c.Hints);
    EXPECT_EQ(doc.Xml(), c.Cleaned);
}

// Numbers appear only when there are several messages: a single hint stays bare, two warnings
// become "1." and "2.". A repeated text is dropped before numbering, so "other" is number 2 and
// not 3. Group names match in either case, and an empty answer gives empty results without an
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultMessages,
    ::testing::Values(
        ResultCase{"<R a=\"1\"><WARNINGS><W>A</W><W>B</W></WARNINGS><D/></R>", "1. A\r\n2. B\r\n",
                   "", "<R a=\"1\"><D/></R>"},
        ResultCase{"<R><hints><H>только</H></hints></R>", "", "только\r\n", "<R/>"},
        ResultCase{"<TASK><A><WARNINGS><W>same</W></WARNINGS></A>"
                   "<B><WARNINGS><W>same</W><W>other</W></WARNINGS><HINTS><H>h</H></HINTS></B>"
                   "</TASK>",
                   "1. same\r\n2. other\r\n", "h\r\n", "<TASK><A/><B/></TASK>"},
        ResultCase{"<R><D x=\"1\"/></R>", "", "", "<R><D x=\"1\"/></R>"},
        ResultCase{"", "", "", ""}));

TEST(ResultMessagesBroken, NonXmlFailsWithTheLoadError) {
    std::string w, h;
    TXMLNode doc;
    try {
        // The unclosed tag must fail on loading, unlike the empty text above.
        ExtractResultMessages("<R>", w, h, doc);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message.starts_with("Error loading XML")) << e.Message;
    }
}

// The dialog shows the text trimmed and with a full stop.
TEST_F(SessionFixture, ShownOnceAsWarningThenInformation) {
    EXPECT_EQ(ProcessResultText("<R><HINTS><H>h</H></HINTS><WARNINGS><W>w</W></WARNINGS></R>"),
              "<R/>");
    // Warnings are shown first although the hints come first in the XML.
    EXPECT_EQ(Dialogs->Shown, (std::vector<std::string>{"warning:w.", "info:h."}));
    Dialogs->Shown.clear();
    // Without messages no dialog may open at all.
    ProcessResultText("<R/>");
    EXPECT_TRUE(Dialogs->Shown.empty());
}

TEST_F(SessionFixture, ExecTaskTextRunsOnTheDefaultServer) {
    TNServer* previous = ReplaceDefaultServer(&Server);
    Transport->Answer("CLIENTUPDATE/compare_files", {{"<RESULT n=\"2\"/>"}});
    EXPECT_EQ(ExecTaskText("<CLIENTUPDATE action=\"compare_files\"><FILES/></CLIENTUPDATE>"),
              "<RESULT n=\"2\"/>");
    // Putting the previous server back returns the one replaced, which proves that the task ran
    // with the fixture's server as default. It also must happen before that server is destroyed.
    EXPECT_EQ(ReplaceDefaultServer(previous), &Server);
}

TEST(TaskFactories, BuildTheRootAndAction) {
    // No server is needed as long as the task is only built and not run. The name becomes the root
    // in upper case.
    auto t = GetNServerTaskIntf(nullptr, 1, "clientupdate", "get_file");
    EXPECT_EQ(t->GetXML(), "<CLIENTUPDATE action=\"get_file\"/>");
    // Type 2 has a fixed root and carries the name, unchanged, in ref_name; the empty action is
    // left out and reads as Null.
    t = GetNServerTaskIntf(nullptr, 2, "Справочник", "");
    EXPECT_EQ(t->GetXML(), "<REFERENCE ref_name=\"Справочник\"/>");
    EXPECT_TRUE(t->GetAttribute("action").IsNull());
    EXPECT_TRUE(t->GetChildParam("P").IsNull());
    t->SetChildParam("P", "x<y");
    // The param is found without regard to case, and "<" survives although XML has to escape it.
    EXPECT_EQ(t->GetChildParam("p").AsString(), "x<y");
    try {
        GetNServerTaskIntf(nullptr, 3, "X", "");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "GetNServerTaskIntf: Invalid ProcType!");
    }
}

} // namespace
} // namespace cu::test
