// Registration-free classes of the client's libraries: the "LibPath" masks
// of the client ini, else "*.ocx" of the program folder, with real plug-in
// libraries built by the tests' build.

#include "TestEnv.h"
#include "lib/PluginClasses.h"
#include "lib/ProductVars.h"
#include "nserver/ClientIniParams.h"
#include "servintf/ServIntfTest.h"
#include "transport/ServIntfInterfaces.h"
#include "updater/ClientEnvironment.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace cu;
using namespace cu::servintf;

namespace {

struct TOcxCase {
    const char* Ini; // null: no ini file
    // Program-folder files made from the two libraries.
    std::vector<std::string> Other, ServIntf;
    // Where the journal and ORB classes must come from ("" : not from here).
    std::string JournalFrom, OrbFrom;
};

TEST(OcxLibraries, LibPathMasksOrOcxFilesOfTheProgramFolder) {
    const fs::path plugins = fs::path(CU_BINARY_DIR) / "plugins";
    const TOcxCase cases[] = {
        {nullptr, {"Other.OCX"}, {"servintf.dll"}, "Other.OCX", ""},
        {"[SERVER]\r\nServerMode=CORBA\r\n", {"a.ocx"}, {"b.dll"}, "a.ocx", ""},
        {"[COMMON]\r\nLibPath= sub\\*.dll;\"with space\\*.lib\"\r\n",
         {"sub/a.dll", "c.ocx"},
         {"with space/b.lib"},
         "with space/b.lib",
         "with space/b.lib"},
        {"[COMMON]\r\nLibPath=nothing\\*.xyz\r\n", {"d.ocx"}, {}, "", ""},
        // The folder part is written with another letter case than on disk,
        // as configurations made on Windows are.
        {"[COMMON]\r\nLibPath=CONTROLS\\Sub\\*.ocx\r\n",
         {"Controls/sub/e.ocx"},
         {},
         "Controls/sub/e.ocx",
         ""},
    };
    const std::string savedIni = ClientIniPath;
    for (const TOcxCase& c : cases) {
        test::TempDir prog;
        for (const auto& [names, plugin] :
             {std::pair{c.Other, "otherlib.dll"}, std::pair{c.ServIntf, "servintf.dll"}})
            for (const std::string& name : names) {
                fs::create_directories((prog.Path() / name).parent_path());
                fs::copy_file(plugins / plugin, prog.Path() / name);
            }
        ClientIniPath = prog / "Yul2Clnt.ini";
        if (c.Ini != nullptr)
            std::ofstream(ClientIniPath) << c.Ini;
        ResetClientIniParams();
        const fs::path cwd = fs::current_path();
        RegisterOcxLibraries(prog.Path().string() + "/");
        EXPECT_EQ(fs::current_path(), cwd);

        std::string journal, orb;
        FindClassLibrary(CLASS_Journal, journal);
        FindClassLibrary(CLASS_ORBProvider, orb);
        if (!c.JournalFrom.empty())
            EXPECT_EQ(journal, prog / c.JournalFrom) << c.Ini;
        else
            EXPECT_EQ(journal.rfind(prog.Path().string(), 0), std::string::npos) << journal;
        if (!c.OrbFrom.empty())
            EXPECT_EQ(orb, prog / c.OrbFrom) << c.Ini;
        else
            EXPECT_EQ(orb.rfind(prog.Path().string(), 0), std::string::npos) << orb;
    }
    ClientIniPath = savedIni;
    ResetClientIniParams();
}

} // namespace
