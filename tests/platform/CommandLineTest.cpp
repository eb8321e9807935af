/*
 * Checks that splitting a command line and quoting its arguments are inverse operations, first on
 * text alone and then through a real child process that writes down the arguments it received.
 */
#include "platform/CommandLine.h"
#include "TestEnv.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

using namespace cu;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByBlanksAndQuotes) {
    // Quotes may open in the middle of an argument and are dropped, so /P:"a b"c is the single
    // argument /P:a bc. Inside quotes a doubled quote stands for one, and a lone "" is an empty
    // argument, whereas blanks alone give none.
    const struct {
        const char* line;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"/A /B:1", {"/A", "/B:1"}},
        {"  /A\t\t/B  ", {"/A", "/B"}},
        {"\"/P:C:\\a b\" /X", {"/P:C:\\a b", "/X"}},
        {"/P:\"a b\"c", {"/P:a bc"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"", {""}},
        {"/Ю:путь", {"/Ю:путь"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(QuoteArgument("/UPDATEMODE"), "/UPDATEMODE");
    EXPECT_EQ(QuoteArgument("/P:a b"), "\"/P:a b\"");
    EXPECT_EQ(QuoteArgument("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(QuoteArgument("a\tb"), "\"a\tb\"");
    // Without the quotes an empty argument would vanish when the line is split.
    EXPECT_EQ(QuoteArgument(""), "\"\"");
}

// A line of quoted arguments reaches a real child as the same arguments.
TEST(CommandLine, QuotedArgumentsArriveWholeInAChild) {
    test::TempDir dir;
    // Set before the start so that the child inherits the path it writes to.
    test::ScopedEnv out("CU_ARGS_FILE", dir / "args");
    const Args args{"/UPDATESHAREPATH:/srv/share with blanks",
                    "/X",
                    "quote\"inside",
                    "",
                    "/Папка:Общая папка",
                    "tab\there"};
    std::string line;
    for (const auto& a : args)
        line += (line.empty() ? "" : " ") + QuoteArgument(a);
    const int pid = StartProcess(test::Tool("print_args"), line);
    ASSERT_GT(pid, 0);
    // The file is complete only once the child has ended.
    ASSERT_EQ(WaitForChild(pid), 0);
    EXPECT_EQ(test::ReadArgs(dir / "args"), args);
}

TEST(CommandLine, StartOfAMissingExecutableFails) {
    EXPECT_EQ(StartProcess("/nonexistent/program", "/A"), 0);
}
