// The real updater program, started through the shell with its output
// dropped: its registry and log follow the test's own HOME, which a Windows
// program's known folders and registry do not.

#include "platform/CommandLine.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace cu;

// The real program prepares its environment before anything else: the
// parameters' key under the root the switches name, the log under the prefix.
TEST(UpdaterEnvironment, TheUpdaterProgramPreparesItsEnvironment) {
    test::RegistrySandbox box;
    const std::string ini = (box.Dir / "none.ini").string();
    const std::string script = "exec \"$0\" --text /UPDATEMODE /PREFIX:p /REGNAME:r \"/INI:$1\" "
                               ">/dev/null 2>&1";
    const int pid =
        StartProcess("/bin/sh", "-c " + QuoteArgument(script) + " " +
                                    QuoteArgument(CU_UPDATER_EXE) + " " + QuoteArgument(ini));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid), 1); // no client ini file
    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists("\\Software\\Orvant\\ClientUpdater\\_p_r\\Updater"));
    std::ifstream in(box.Dir / ".local/share/ClientUpdater/ClientLog/YulBoot_p.log");
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("Updater is starting.."), std::string::npos) << log;
}
