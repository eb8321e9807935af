/*
 * Checks how a client start derives its registry root, mutex name, settings and INI path from the
 * command line and the version of an executable, and how it then reacts to a second instance and
 * to the end of the session. Each test sets switches, writes a client file and passes its path to
 * InitInstancePaths, followed where needed by InitInstanceGuard, or to PrepareClientStart. The
 * results land in process-wide globals, so the fixture saves them, sets known values and puts the
 * old ones back. Tests of outside requests pump the main loop until the reaction shows.
 */
#include "updater/ClientEnvironment.h"
#include "lib/FileVersionInfo.h"
#include "lib/Log.h"
#include "lib/PEBuilder.h"
#include "lib/ProductVars.h"
#include "platform/CommandLine.h"
#include "platform/InstanceChannel.h"
#include "platform/MainLoop.h"
#include "platform/NamedMutex.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/SessionEnd.h"
#include "support/RegistrySandbox.h"
#include "support/SessionEndRequest.h"
#include "updater/Switches.h"
#include "updater/UpdaterSettings.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace cu;
using cu::test::RegistrySandbox;

namespace {

// Ends in a backslash because the version part is appended directly, as in kBase + "5.12\\".
constexpr const char* kBase = "\\Software\\Orvant\\ClientUpdater\\";

struct ClientStartFixture : ::testing::Test {
    RegistrySandbox box;
    std::vector<std::string> savedParams = ParamList;
    std::string savedLogDir = LogDir;
    // Filled before the constructor body overwrites the globals. The destructor restores by index,
    // so a name added or moved here must be matched there.
    std::string saved[9] = {ProductDir,   ProductTitle,  ClientExeName,
                            RegistryRoot, ClientIniPath, InstancePrefix,
                            RegName,      CacheName,     LogSuffix};

    ClientStartFixture() {
        ProductDir = "ClientUpdater";
        RegistryRoot = kBase;
        ClientIniPath = "Yul2Clnt.ini";
        ClientExeName = "MainController.exe";
        InitLogDir();
    }
    ~ClientStartFixture() override {
        // Runs before the names are restored, so the start is undone while the values the test
        // used are still in force.
        DoneClientStart();
        ParamList = savedParams;
        ProductDir = saved[0], ProductTitle = saved[1], ClientExeName = saved[2];
        RegistryRoot = saved[3], ClientIniPath = saved[4], InstancePrefix = saved[5];
        RegName = saved[6], CacheName = saved[7], LogSuffix = saved[8];
        UpdaterParams.reset();
        LogDir = savedLogDir;
    }

    static void Switches(std::vector<std::string> args) {
        // The first argument stands for the program name, so real switches begin at index 1. The
        // pointers in argv point into args and must not outlive it.
        args.insert(args.begin(), "updater");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        InitParamList(static_cast<int>(argv.size()), argv.data());
    }

    // A client executable with the given version, or none for major < 0.
    std::string Client(int major, int minor) {
        // The path is the same on every call within a test, so a later client replaces the earlier
        // one.
        const std::string path = (box.Dir / ClientExeName).string();
        std::string image = "not an executable";
        if (major >= 0) {
            TVersionResourceSpec spec;
            // Major goes in the high word and minor in the low one: 5 and 12 give 0x0005000C. With
            // the fixed low part the whole version is 5.12.3.4.
            spec.Fixed.dwFileVersionMS = (uint32_t(major) << 16) | uint32_t(minor);
            spec.Fixed.dwFileVersionLS = (3u << 16) | 4u;
            image = cu::test::PEWithResource(false, BuildVersionResource(spec));
        }
        RegistrySandbox::WriteBytes(path, image);
        return path;
    }

    static void Store(const std::string& key, const std::string& name, int value) {
        TRegistry reg;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteInteger(name, value);
    }

    // Pumps the main loop until `done` holds; gives up after a long while so
    // a lost request fails the test instead of hanging it.
    static bool PumpUntil(const std::function<bool()>& done) {
        // Allows 2000 rounds with 5 ms of sleep each, so about ten seconds at least. The condition
        // is tested before the first pump and once more at the end, so it must be harmless to
        // repeat.
        for (int i = 0; i < 2000 && !done(); ++i) {
            MainLoop().pump();
            SleepMs(5);
        }
        return done();
    }
};

} // namespace

using ClientStart = ClientStartFixture;

TEST_F(ClientStart, SwitchesNameTheInstanceAndItsRegistryRoot) {
    // The prefix goes into all the names, while /REGNAME reaches only the registry names and
    // /CACHE only the cache name. With a, b and c the root ends in 5.12_a_b, RegName is a_b,
    // CacheName is a_c and the mutex ends in _a. A backslash in the prefix stays in the root but
    // becomes an underscore in the mutex name. A client without a version leaves the version part
    // out.
    struct {
        std::vector<std::string> args;
        int major;
        const char* root;
        const char* mutex;
        const char* regName;
        const char* cacheName;
    } cases[] = {
        {{}, 5, "5.12\\", "Orvant Soft Mutex: ClientUpdater_", "", ""},
        {{"/PREFIX:test"},
         5,
         "5.12_test\\",
         "Orvant Soft Mutex: ClientUpdater_test",
         "test",
         "test"},
        {{"/PREFIX:a", "/REGNAME:b", "/CACHE:c"},
         5,
         "5.12_a_b\\",
         "Orvant Soft Mutex: ClientUpdater_a",
         "a_b",
         "a_c"},
        {{"/REGNAME:b"}, 5, "5.12_b\\", "Orvant Soft Mutex: ClientUpdater_", "b", ""},
        {{"/PREFIX:a\\b"},
         5,
         "5.12_a\\b\\",
         "Orvant Soft Mutex: ClientUpdater_a_b",
         "a\\b",
         "a\\b"},
        {{"/REGNAME:r"}, -1, "_r\\", "Orvant Soft Mutex: ClientUpdater_", "r", ""},
        {{}, -1, "", "Orvant Soft Mutex: ClientUpdater_", "", ""},
    };
    for (const auto& c : cases) {
        Switches(c.args);
        // InitInstancePaths extends the root it finds, so without this reset each case would build
        // on the result of the one before.
        RegistryRoot = kBase;
        const std::string exe = Client(c.major, 12);
        InitInstancePaths(exe);
        InitInstanceGuard();
        const std::string where = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(RegistryRoot, std::string(kBase) + c.root) << where;
        EXPECT_EQ(InstanceMutexName, c.mutex) << where;
        EXPECT_EQ(RegName, c.regName) << where;
        EXPECT_EQ(CacheName, c.cacheName) << where;
        EXPECT_EQ(LogSuffix, InstancePrefix) << where;
    }
}

TEST_F(ClientStart, CarriesSettingsOverFromOneOrTwoMinorVersionsBack) {
    // The nearest older minor wins, at most two back and within the same major: 5.12 takes 5.11
    // before 5.10, but not 5.9, and 5.0 does not reach back to 4.0. Settings already stored under
    // 5.12 are kept.
    struct {
        int minor;
        std::vector<const char*> existing; // version keys present before the start
        const char* copiedFrom;            // nullptr: nothing copied
    } cases[] = {
        {12, {"5.11", "5.10"}, "5.11"},
        {12, {"5.10", "5.9"}, "5.10"},
        {12, {"5.9", "4.12"}, nullptr},
        {0, {"4.0"}, nullptr},
        {1, {"5.0"}, "5.0"},
        {12, {"5.12", "5.11"}, "5.12"},
    };
    for (const auto& c : cases) {
        RegistrySandbox inner; // a fresh hive for each case
        Switches({});
        RegistryRoot = kBase;
        // Marks each key with a number that tells its version: "5.11" gives 11 + 500 = 511 and
        // "4.12" gives 412. This relies on a major of one digit.
        for (const char* version : c.existing)
            Store(std::string(kBase) + version + "\\Updater", "From",
                  std::stoi(version + 2) + 100 * (version[0] - '0'));
        InitInstancePaths(Client(5, c.minor));
        const std::string root = std::string(kBase) + "5." + std::to_string(c.minor) + "\\";
        EXPECT_EQ(RegistryRoot, root);
        TRegistry reg;
        const bool has = reg.OpenKey(root + "Updater", false);
        // When nothing is copied, the new version must not even have an Updater key.
        EXPECT_EQ(has, c.copiedFrom != nullptr) << c.minor << " " << c.existing.front();
        if (has && c.copiedFrom) {
            const std::string from = c.copiedFrom;
            EXPECT_EQ(reg.ReadInteger("From"), std::stoi(from.substr(2)) + 100 * (from[0] - '0'));
        }
        // Settings are copied, not moved, so the older version still finds its own.
        for (const char* version : c.existing)
            EXPECT_TRUE(reg.KeyExists(std::string(kBase) + version + "\\Updater")) << version;
    }
}

TEST_F(ClientStart, PrepareLoadsTheParametersUnderTheVersionRoot) {
    // Stored under 5.11 while the client is 5.12, so the value can reach UpdaterParams only if the
    // carry-over happens before the parameters are loaded.
    Store(std::string(kBase) + "5.11\\Updater", "UpdateKind", 1);
    Switches({"/INI:/srv/custom.ini"});
    PrepareClientStart(Client(5, 12), nullptr);
    EXPECT_EQ(ClientIniPath, "/srv/custom.ini");
    ASSERT_TRUE(UpdaterParams);
    EXPECT_EQ(UpdaterParams->_UpdateKind(), 1);
    EXPECT_EQ(RegistryRoot, std::string(kBase) + "5.12\\");
    EXPECT_EQ(ProductTitle, "ClientUpdater " + TFileVersionInfo::GetExeVerStr(true));

    Switches({});
    // The first start left the path from the switch here. With a bare name and no /INI, the file
    // is looked for beside the client executable.
    ClientIniPath = "Yul2Clnt.ini";
    PrepareClientStart(Client(5, 12), nullptr);
    EXPECT_EQ(ClientIniPath, (box.Dir / "Yul2Clnt.ini").string());
}

TEST_F(ClientStart, ClientRunningFollowsTheInstanceMutex) {
    Switches({});
    InitInstancePaths(Client(-1, 0));
    InitInstanceGuard();
    // With false the call only looks; with true it also takes the mutex when it is free. Once
    // taken, it counts as running even for the process that holds it.
    EXPECT_FALSE(IsClientRunning(false));
    EXPECT_FALSE(IsClientRunning(true)); // taken now, held by this process
    EXPECT_TRUE(IsClientRunning(false));
    EXPECT_TRUE(IsClientRunning(true));
    // With /INSTANCE the answer is no although the mutex still exists, as the last check shows.
    Switches({"/INSTANCE"});
    EXPECT_FALSE(IsClientRunning(false));
    EXPECT_TRUE(NamedMutex::Exists(InstanceMutexName));
}

TEST_F(ClientStart, SecondInstanceBringsTheFirstToFront) {
    Switches({"/PREFIX:front"});
    InitInstancePaths(Client(-1, 0));
    InitInstanceGuard();
    int raised = 0;
    SetBringToFrontHandler([&] { ++raised; });
    const std::string tool = test::Tool("instance_send");
    // The request comes from a real second process. The mutex name also names the channel, and it
    // is quoted because it contains spaces.
    const int pid = StartProcess(tool, "\"" + InstanceMutexName + "\" " + kBringToFrontRequest);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid), 0);
    EXPECT_TRUE(PumpUntil([&] { return raised == 1; }));
    // Anything else on the channel is not a request to act on.
    EXPECT_TRUE(TInstanceChannel::Send(InstanceMutexName, "Other"));
    EXPECT_TRUE(TInstanceChannel::Send(InstanceMutexName, kBringToFrontRequest));
    EXPECT_TRUE(PumpUntil([&] { return raised == 2; }));
    // The handler refers to the local counter, so it must be gone before the test returns.
    SetBringToFrontHandler(nullptr);
    DoneClientStart();
    // The name is written out, so the check does not depend on what DoneClientStart leaves in the
    // global.
    EXPECT_FALSE(TInstanceChannel::Send("Orvant Soft Mutex: ClientUpdater_front", "x"));
}

TEST_F(ClientStart, SessionEndIsLoggedAroundTheShutdownCallback) {
    Switches({"/PREFIX:session"});
    bool called = false;
    PrepareClientStart(Client(-1, 0), [&] {
        called = true;
        // Leaves a line of its own in the log, so the callback's place between the two session
        // messages can be checked.
        WriteLog("callback");
    });
    test::RequestSessionEnd();
    ASSERT_TRUE(PumpUntil([&] { return called; }));
    // Opened as binary so that the \r\n line ends searched for below are read unchanged on every
    // platform.
    std::ifstream in(PathOf(LogFilePath()), std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    const size_t a = log.find("System shutdown signal received.\r\n");
    const size_t b = log.find("callback\r\n");
    const size_t c = log.find("ClientUpdater Client " + TFileVersionInfo::GetExeVerStr(true) +
                              " successfully quitted.\r\n");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    MainLoop().run(); // takes the quit the reaction left, so later loops run
    EXPECT_TRUE(SessionEnding()) << "windows and questions now know it";
    // The flag is shared by the whole process and would otherwise still be set for later tests.
    ClearSessionEnding();
}
