#include "RunFixture.h"
#include "ShareTestFiles.h"
#include "updater/UpdateFromShare.h"
#include "updater/UpdaterSettings.h"

using namespace cu;
using namespace cu::test;

namespace {

std::map<std::string, std::string> Files(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).string()] =
                cu::sharetest::ReadFile(e.path().string());
    return files;
}

} // namespace

// The real share engine behind the run: update kinds 1 and 4 bring the
// program folder to the share's files of the required components.
TEST_F(RunFixture, ShareKindsUpdateTheProgramFolder) {
    TUpdaterHooks& hooks = UpdaterHooks();
    hooks.CreateShareEngine = nullptr;
    InstallUpdaterParamsPart(hooks);
    InstallShareEnginePart(hooks);
    TUpdaterParams::Init();

    const std::string root = Env.Dir().Path().string();
    const struct {
        int kind;
        std::vector<std::string> params;
        std::string path, exPathes, share;
    } cases[] = {
        {1, {}, root + "/share1", "", root + "/share1"},
        {4, {"/UPDATESHAREPATH:" + root + "/share4"}, "", "", root + "/share4"},
        {4, {}, "", root + "/missing;" + root + "/shareX", root + "/shareX"},
    };
    int64_t when = 1600000000;
    for (const auto& c : cases) {
        when += 1000; // each share is a newer release
        cu::sharetest::WriteFile(c.share + "/servintf.dll", "library");
        cu::sharetest::WriteFile(c.share + "/MainController.exe", "client of " + c.share, when);
        cu::sharetest::WriteFile(c.share + "/Grid.OCX", "control of " + c.share, when);
        cu::sharetest::WriteFile(c.share + "/updater.exe", "not updated by itself");
        cu::sharetest::WriteFile(ProgramDir.string() + "/old.bpl", "dropped from the share");
        UpdaterParams->Set_UpdateKind(c.kind);
        UpdaterParams->SetPath(c.path);
        UpdaterParams->SetExPathes(c.exPathes);
        SetParams(c.params);
        RunUpdate(true);
        // The built-in description: the client executable, *.OCX,
        // KILLCACHE.BAT and *.BPL; the library is checked, not copied.
        EXPECT_EQ(Files(ProgramDir), (std::map<std::string, std::string>{
                                         {"MainController.exe", "client of " + c.share},
                                         {"Grid.OCX", "control of " + c.share}}))
            << c.share;
    }
    EXPECT_EQ(Messages->Shown.size(), 3u);
    for (const auto& m : Messages->Shown)
        EXPECT_EQ(m.Text, "Процесс обновления завершен");
    UpdaterParams.reset();
}

// The client's side of the command line: the updater in the program folder
// gets the client's switches and what tells it where to update from.
TEST_F(RunFixture, StartUpdaterPassesTheSwitchesOn) {
    InstallUpdaterParamsPart(UpdaterHooks());
    TUpdaterParams::Init();
    UpdaterParams->Set_UpdateKind(4);
    std::filesystem::copy_file(Tool("print_args"), ProgramDir / ExecutableName("updater"));
    const std::string pid = std::to_string(CurrentProcessId());
    const struct {
        std::vector<std::string> params;
        bool interactive;
        std::string engineParams;
        std::vector<std::string> args;
    } cases[] = {
        {{}, true, "", {"/ROOTPROCESS:" + pid, "/UPDATEKIND:4"}},
        {{"/INI:my file.ini"},
         false,
         "/UPDATESHAREPATH:/srv/share",
         {"/INI:my file.ini", "/ROOTPROCESS:" + pid, "/UPDATEMODE", "/UPDATESHAREPATH:/srv/share",
          "/UPDATEKIND:4"}},
    };
    for (const auto& c : cases) {
        SetParams(c.params);
        TUpdateEngine::StartUpdater(c.interactive, c.engineParams);
        EXPECT_EQ(RestartedClientArgs(), c.args);
    }
    UpdaterParams.reset();
}
