/*
 * Checks how the updater reads its switches and writes them out again for a program it starts. The
 * parameters live in the global ParamList, so a test calls SetParams first to replace what an
 * earlier one left. Reading, removing and joining into a line are tested on that list, and the
 * last test sends the line through a real process.
 */
#include "updater/Switches.h"
#include "TestEnv.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

using namespace cu;
using Args = std::vector<std::string>;

namespace {

// The program name goes in front because argument 0 is not a switch; it does not appear in
// ParamList. The pointers refer to the strings in `args`, which outlive the call.
void SetParams(const Args& args) {
    std::vector<const char*> argv{"updater"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    InitParamList(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(KsParamStr, ExistsAndValue) {
    // The first entry with a value wins: "/PREFIX:a" before "/PREFIX:b" gives "a", while a bare
    // "/PREFIX" before "/PREFIX:b" is passed over and gives "b". The default is returned only when
    // the switch is absent.
    const struct {
        Args params;
        const char* name;
        bool exists;
        const char* value; // with the default "def"
    } cases[] = {
        {{"/UPDATEMODE"}, "/UPDATEMODE", true, ""},
        {{"/updatemode"}, "/UPDATEMODE", true, ""},
        {{"/UpdateMode"}, "/updateMODE", true, ""},
        {{"/UPDATEMODE:1"}, "/UPDATEMODE", true, "1"},
        {{"/UPDATESHAREPATH:C:\\dir"}, "/UPDATESHAREPATH", true, "C:\\dir"},
        {{"/ROOTPROCESS"}, "/ROOTPROCESS", true, ""}, // bare value switch: empty, not the default
        {{"/PREFIX:a", "/PREFIX:b"}, "/PREFIX", true, "a"},
        {{"/PREFIX", "/PREFIX:b"}, "/PREFIX", true, "b"},
        {{"/UPDATEMODEX"}, "/UPDATEMODE", false, "def"},
        {{"/ПУТЬ:Общая"}, "/путь", true, "Общая"},
        {{}, "/INI", false, "def"},
        {{"/INI:"}, "/INI", true, ""},
    };
    for (const auto& c : cases) {
        SetParams(c.params);
        const std::string label = c.params.empty() ? std::string("(none)") : c.params[0];
        EXPECT_EQ(ParamExists(c.name), c.exists) << label << " " << c.name;
        EXPECT_EQ(ParamValue(c.name, "def"), c.value) << label << " " << c.name;
    }
}

TEST(KsParamStr, RemoveTakesTheFirstBareEntryOnly) {
    SetParams({"/A", "/updatemode", "/B:1", "/UPDATEMODE"});
    ParamRemove("/UPDATEMODE");
    EXPECT_EQ(ParamList, (Args{"/A", "/B:1", "/UPDATEMODE"}));

    // Here the two lookups differ: ParamExists finds an entry with a value, but ParamRemove wants
    // the bare switch, raises when there is none and leaves the list as it was.
    SetParams({"/UPDATEMODE:1"});
    EXPECT_TRUE(ParamExists("/UPDATEMODE"));
    EXPECT_THROW(ParamRemove("/UPDATEMODE"), EStringListError);
    EXPECT_EQ(ParamList, (Args{"/UPDATEMODE:1"}));
}

TEST(KsParamStr, LineQuotesOnlyWhatNeedsIt) {
    SetParams({"/ROOTPROCESS:12", "/UPDATESHAREPATH:/srv/a b", "say\"x\""});
    // A blank or a quote brings quotes around the whole argument, and inner quotes are doubled:
    // say"x" becomes "say""x""".
    EXPECT_EQ(ParamLine(), "/ROOTPROCESS:12 \"/UPDATESHAREPATH:/srv/a b\" \"say\"\"x\"\"\"");
    SetParams({"/UPDATEMODE"});
    ParamRemove("/UPDATEMODE");
    EXPECT_EQ(ParamLine(), "");
}

// What ParamLine gives a started program arrives there as the same list.
TEST(KsParamStr, LineRoundTripsThroughARealChild) {
    test::TempDir dir;
    test::ScopedEnv out("CU_ARGS_FILE", dir / "args");
    // The values cover a blank, non-ASCII letters, an inner quote and a tab, which are the places
    // where splitting or quoting could go wrong.
    const Args args{"/UPDATEMODE", "/UPDATESHAREPATH:/srv/общая папка", "/PREFIX:a\"b",
                    "/INI:/etc/x.ini", "/A:tab\there"};
    SetParams(args);
    const int pid = StartProcess(test::Tool("print_args"), ParamLine());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForChild(pid), 0);
    EXPECT_EQ(test::ReadArgs(dir / "args"), args);
}
