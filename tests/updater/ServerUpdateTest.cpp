// The real updater brought up to date by the real update-server over loopback.
#include "HostileRelay.h"
#include "ServerUpdateRun.h"
#include "server/NginxProcess.h"
#include "updater/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cu;
using namespace cutest;
using namespace cu::test;

namespace {

// Each run against our own server as it is and playing one written from the
// protocol alone.
class ServerUpdate : public ServerUpdateRun, public ::testing::WithParamInterface<TServerMode> {
protected:
    void SetUp() override { ServerMode = GetParam().Args; }
};

std::string ModeName(const ::testing::TestParamInfo<TServerMode>& info) {
    return info.param.Name;
}

TEST_P(ServerUpdate, BringsAnOlderFolderToTheRelease) {
    auto server = StartServer(Release);
    PointClientAt(server->Url);
    ASSERT_EQ(RunUpdater(), 0) << test::ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    EXPECT_EQ(test::ReadFile(Prog / "servintf.dll"), Bytes(2000, 4));
    // The replaced controller keeps its mode, a new program file gets the
    // plain one.
    EXPECT_EQ(fs::status(Prog / "MainController.exe").permissions() & fs::perms::all,
              fs::perms(0755));
    EXPECT_EQ(fs::status(Prog / "docs/sub/deep.dll").permissions() & fs::perms::all,
              fs::perms(0644));
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    const std::string log = Log();
    EXPECT_NE(log.find("Changed files: 6"), std::string::npos) << log;
    EXPECT_NE(log.find("Connection close: ok"), std::string::npos) << log;
}

TEST_P(ServerUpdate, OrbRoadBringsTheSameFiles) {
    auto server = StartServer(Release);
    PointClientAtOrb(server->Url);
    ASSERT_EQ(RunUpdater(), 0) << test::ReadFile(FEnv.Dir() / "out.txt");
    // The library in the program folder was replaced while the run used its
    // temporary copy, which is gone afterwards.
    ExpectUpdated();
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    const std::string log = Log();
    EXPECT_NE(log.find("Classes of SERVINTFLib registered from "), std::string::npos) << log;
    EXPECT_NE(log.find("servintf.dll.!!!"), std::string::npos) << log;
    EXPECT_NE(log.find("ORB services at corbaloc:iiop:1.2@127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("Changed files: 6"), std::string::npos) << log;
    for (const auto& e : fs::recursive_directory_iterator(FEnv.Dir() / "tmp"))
        EXPECT_NE(e.path().filename(), "servintf.dll.!!!") << e.path();
}

TEST_P(ServerUpdate, OrbRoadNeedsTheLibraryInTheProgramOrDevelopmentFolder) {
    auto server = StartServer(Release);
    PointClientAtOrb(server->Url);
    const fs::path dev = FEnv.Dir() / "dev";
    fs::create_directories(dev);
    fs::rename(Prog / "servintf.dll", dev / "ServIntf.dll");
    // The settings window that follows finds no terminal and is cancelled:
    // the run did not update.
    EXPECT_EQ(RunUpdater(), ExitUpdateFailed);
    const std::string out = test::ReadFile(FEnv.Dir() / "out.txt");
    for (const char* text : {"Не удалось подключиться к серверу приложения.",
                             "Необходимая библиотека \"ServIntf.dll\" не найдена!"})
        EXPECT_NE(out.find(text), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(Prog / "old.bpl"));

    ASSERT_EQ(RunUpdater("CU_SERVINTF_DEV_DIR=" + QuoteArgument(dev.string())), 0);
    // The library arrives under the name the updater gives it.
    EXPECT_TRUE(fs::exists(Prog / "_SERVINTF.DLL"));
    EXPECT_FALSE(fs::exists(Prog / "old.bpl"));
}

TEST_P(ServerUpdate, NothingToDoCommitsAnEmptyUpdate) {
    fs::remove(Release / "servintf.dll");
    fs::remove(Prog / "servintf.dll");
    fs::remove(Prog / "old.bpl");
    for (const char* f : {"MainController.exe", "big.bpl", "docs/Справка.txt", "docs/sub/deep.dll"})
        Put(Prog / f, test::ReadFile(Release / f), fs::status(Release / f).permissions());
    // Staged by runs that were stopped: of no use once nothing is to be fetched.
    Put(Prog / "big.bpl.~new", Bytes(150000, 2));
    Put(Prog / "docs/sub/gone.dll.~new", Bytes(10, 3));
    auto server = StartServer(Release);
    PointClientAt(server->Url);
    ASSERT_EQ(RunUpdater(), 0);
    EXPECT_NE(Log().find("Changed files: 0"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Removed a staged copy this update does not need: " +
                         (Prog / "docs/sub/gone.dll.~new").string()),
              std::string::npos)
        << Log();
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    ExpectNoLeftovers();
}

TEST_P(ServerUpdate, SeparateUpdateServerServesTheFiles) {
    auto updateServer = StartServer(Release);
    // The main server publishes an older release; the files must come from
    // the update server it names.
    const fs::path stale = FEnv.Dir() / "stale";
    Put(stale / "big.bpl", "stale");
    Put(FEnv.Dir() / "update-server.ini", "[HTTP]\r\nURL=" + updateServer->Url + "\r\n");
    auto mainServer = StartServer(stale, {"--update-server-ini", FEnv.Dir() / "update-server.ini"});
    PointClientAt(mainServer->Url);
    ASSERT_EQ(RunUpdater(), 0);
    ExpectUpdated();
    const std::string log = Log();
    EXPECT_NE(log.find("Switching to update server.."), std::string::npos) << log;
    EXPECT_NE(log.find("Switching back to main server.."), std::string::npos) << log;
}

TEST_P(ServerUpdate, CorruptedPartIsRefusedAndRolledBack) {
    auto server = StartServer(Release, {"--corrupt-file", "big.bpl"});
    PointClientAt(server->Url);
    const std::string oldController = test::ReadFile(Prog / "MainController.exe");
    ASSERT_EQ(RunUpdater(), ExitUpdateFailed);
    // Nothing changed, the failure is told, and the client runs again.
    EXPECT_EQ(test::ReadFile(Prog / "big.bpl"), Bytes(1000, 5));
    EXPECT_EQ(test::ReadFile(Prog / "MainController.exe"), oldController);
    EXPECT_TRUE(fs::exists(Prog / "old.bpl"));
    EXPECT_EQ(test::ReadFile(Prog / "servintf.dll"), Bytes(2000, 4));
    EXPECT_NE(Log().find("контрольная сумма не совпадает"), std::string::npos) << Log();
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
}

TEST_P(ServerUpdate, ServerGoingAwayMidDownloadRollsBack) {
    Put(Release / "big.bpl", Bytes(1500000, 6));
    // Over HTTP, then through the server-interface library.
    for (bool orb : {false, true}) {
        SCOPED_TRACE(orb ? "ORB" : "HTTP");
        fs::remove(FEnv.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
        // The part fetched by the first run is kept for a resume: start over.
        fs::remove(Prog / "big.bpl.~new");
        // Every task becomes a polled background job, so the download of 15
        // parts takes long enough to pull the server away in the middle of it.
        auto server = StartServer(Release, {"--job-after-ms", "0", "--job-delay-ms", "20"});
        if (orb)
            PointClientAtOrb(server->Url);
        else
            PointClientAt(server->Url);
        const int pid =
            StartProcess((Prog / "updater").string(), "--text /UPDATEMODE /UPDATEKIND:0");
        ASSERT_GT(pid, 0);
        while (!fs::exists(Prog / "big.bpl.~new") || fs::file_size(Prog / "big.bpl.~new") < 200000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server->Stop();
        // Given up, not declined by anyone: whoever started the run learns it.
        EXPECT_EQ(WaitForChild(pid), ExitUpdateFailed);
        EXPECT_EQ(test::ReadFile(Prog / "big.bpl"), Bytes(1000, 5));
        EXPECT_TRUE(fs::exists(Prog / "old.bpl"));
        // Without a terminal the reconnect question is answered "Нет": the
        // update ends silently, as the user declined, and the client comes back.
        EXPECT_NE(Log().find("Update aborted"), std::string::npos) << Log();
        EXPECT_EQ(Log().find("Ошибка в процессе обновления"), std::string::npos) << Log();
        EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    }
}

class ServerModeUpdate : public ServerUpdateRun,
                         public ::testing::WithParamInterface<std::tuple<TServerMode, ERoad>> {};

// Every road brings the release from every kind of server, parts of
// several files under way at once, and goes on with a download cut off
// earlier.
TEST_P(ServerModeUpdate, BringsTheReleaseAndResumesACutOffDownload) {
    const auto& [mode, road] = GetParam();
    Put(Release / "large.bpl", Bytes(450000, 8));
    // Cut off in an earlier run; and one longer than the server's file.
    Put(Prog / "big.bpl.~new", Bytes(200000, 2).substr(0, 150000));
    Put(Prog / "docs/sub/deep.dll.~new", Bytes(50, 9));
    auto server = StartServer(Release, mode.Args);
    if (road == ERoad::ORB)
        PointClientAtOrb(server->Url);
    else
        PointClientAt(server->Url, road == ERoad::SystemHTTP ? "HttpLib=WINHTTP\r\n" : "");
    ASSERT_EQ(RunUpdater(), 0) << test::ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    EXPECT_EQ(test::ReadFile(Prog / "large.bpl"), test::ReadFile(Release / "large.bpl"));
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    const std::string log = Log();
    EXPECT_NE(log.find("Resuming download of \\big.bpl at 150000"), std::string::npos) << log;
    EXPECT_NE(log.find("Changed files: 7"), std::string::npos) << log;
    // Larger parts only over HTTP, from a server that offers them.
    const auto has = [&](const std::string& arg) {
        return std::find(mode.Args.begin(), mode.Args.end(), arg) != mode.Args.end();
    };
    const std::string offer = has("150000") ? "150000" : "1048576";
    EXPECT_EQ(log.find("parts of up to " + offer + " bytes") != std::string::npos,
              !has("--no-file-size") && road != ERoad::ORB)
        << log;
}

std::string ModeAndRoad(const ::testing::TestParamInfo<std::tuple<TServerMode, ERoad>>& info) {
    return std::string(std::get<0>(info.param).Name) + "_" +
           RoadNames[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(, ServerModeUpdate,
                         ::testing::Combine(::testing::ValuesIn(ServerModes),
                                            ::testing::Values(ERoad::PooledHTTP, ERoad::SystemHTTP,
                                                              ERoad::ORB)),
                         ModeAndRoad);

// Killed at a series of points during the download, the next run always
// ends with the release in place, and picks up a part-fetched file.
TEST_P(ServerUpdate, KilledRunsConvergeAndResume) {
    // Several parts also at the largest part size the server offers.
    Put(Release / "big.bpl", Bytes(6000000, 7));
    auto server = StartServer(Release);
    PointClientAt(server->Url);
    for (int killAt : {1, 3, 6, 9, 12, 15}) {
        SCOPED_TRACE(killAt);
        RunUpdater("CU_TEST_KILL_AT_FILE_OP=" + std::to_string(killAt));
        ASSERT_EQ(RunUpdater(), 0);
        ExpectUpdated();
        // Back to the old state for the next kill point.
        Put(Prog / "big.bpl", Bytes(1000, 5));
        Put(Prog / "old.bpl", "removed in the new release");
    }
    EXPECT_NE(Log().find("Resuming download of "), std::string::npos) << Log();
}

// ---------------------------------------------------------------------------
// A server that misbehaves: the real update-server behind a relay of the
// test's own that changes chosen answers or stalls them on the wire.

class HostileUpdate : public ServerUpdateRun {
protected:
    // Runs the updater unattended against the relay with a 1 s stall limit;
    // a failed run says so in its exit code.
    void RunAgainst(HostileRelay::Twist twist, std::vector<std::string> serverArgs = {},
                    int exitCode = ExitUpdateFailed) {
        auto server = StartServer(Release, std::move(serverArgs));
        HostileRelay relay(server->Url, std::move(twist));
        Put(Prog / "Yul2Clnt.ini", "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=" + relay.Url() +
                                       "\r\nStallTimeout=1\r\n");
        EXPECT_EQ(RunUpdater(), exitCode);
    }

    // The program folder as it was, the cause in the log, the client started
    // again.
    void ExpectRolledBack(const std::string& says) {
        EXPECT_EQ(test::ReadFile(Prog / "big.bpl"), Bytes(1000, 5));
        EXPECT_EQ(test::ReadFile(Prog / "servintf.dll"), Bytes(2000, 4));
        EXPECT_NE(test::ReadFile(Prog / "MainController.exe").find("# v1"), std::string::npos);
        EXPECT_TRUE(fs::exists(Prog / "old.bpl"));
        EXPECT_FALSE(fs::exists(Prog / "_SERVINTF.DLL"));
        EXPECT_EQ(test::ReadFile(Prog / "notes.txt"), "not a program file");
        // A lost connection ends as a declined reconnect, anything else as a
        // reported failure; the cause is in the log either way.
        EXPECT_TRUE(Log().find("Ошибка в процессе обновления") != std::string::npos ||
                    Log().find("Update aborted") != std::string::npos)
            << Log();
        EXPECT_NE(Log().find(says), std::string::npos) << Log();
        EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    }
};

bool Answer(Poco::Net::HTTPServerResponse& resp, const std::string& text) {
    Reply(resp, text);
    return true;
}

TEST_F(HostileUpdate, EveryMisbehaviourEndsInARollbackAndARestart) {
    std::string nested = "<R>";
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    for (int i = 0; i < 100000; ++i)
        nested += "</a>";
    nested += "<FILE action=\"copy\" NAME=\"big.bpl\"/></R>";
    struct Case {
        const char* What;
        HostileRelay::Twist Twist;
        const char* Says;
    };
    const Case cases[] = {
        {"a get_file answer that trickles",
         [](HostileRelay& r, const RelayedCall& c, auto& resp) {
             if (!c.Is("get_file"))
                 return false;
             r.Trickle(resp, c.Answer.size(), c.Answer, 100);
             return true;
         },
         "less than 1 KiB arrived within 1 s (StallTimeout)"},
        {"a get_file request never answered",
         [](HostileRelay& r, const RelayedCall& c, auto&) {
             if (!c.Is("get_file"))
                 return false;
             r.Silence();
             return true;
         },
         "did not begin to answer within 5 s"},
        {"empty parts that never finish",
         [](HostileRelay&, const RelayedCall& c, auto& resp) {
             return c.Is("get_file") &&
                    Answer(resp, "<R part_size=\"0\" finished=\"False\" "
                                 "time=\"2024-01-01T00:00:00.000\"><FILE/></R>");
         },
         "пустую часть файла"},
        {"parts that never finish and run on past the announced size",
         [](HostileRelay&, const RelayedCall& c, auto& resp) {
             return c.Is("get_file") &&
                    Answer(resp, "<R part_size=\"3\" finished=\"0\" "
                                 "time=\"2024-01-01T00:00:00.000\"><FILE>QUJD</FILE></R>");
         },
         "длиннее объявленного размера"},
        {"a compare_files answer nested 100 000 deep",
         [&](HostileRelay&, const RelayedCall& c, auto& resp) {
             return c.Is("compare_files") && Answer(resp, nested);
         },
         "nested deeper than the limit of 256 levels"},
        {"a name ending in a separator",
         [](HostileRelay&, const RelayedCall& c, auto& resp) {
             return c.Is("compare_files") &&
                    Answer(resp, "<R><FILE action=\"copy\" NAME=\"big.bpl\"/>"
                                 "<FILE action=\"copy\" NAME=\"docs\\\"/></R>");
         },
         "недопустимое имя файла: \"docs\\\""},
        {"a name with the staging suffix",
         [](HostileRelay&, const RelayedCall& c, auto& resp) {
             return c.Is("compare_files") &&
                    Answer(resp, "<R><FILE action=\"copy\" NAME=\"big.bpl\"/>"
                                 "<FILE action=\"copy\" NAME=\"old.bpl.~DEL\"/></R>");
         },
         "недопустимое имя файла: \"old.bpl.~DEL\""},
        {"an answer announcing 300 MiB",
         [](HostileRelay& r, const RelayedCall& c, auto& resp) {
             if (!c.Is("compare_files"))
                 return false;
             resp.setContentLength64(Poco::Int64(300) << 20);
             resp.send() << std::flush;
             r.Silence();
             return true;
         },
         "announces 314572800 bytes, more than the limit of 256 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove(FEnv.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
        RunAgainst(c.Twist);
        ExpectRolledBack(c.Says);
    }
}

// Only files that the components' masks select are removed: the user's own
// notes in the program folder stay whatever the server says.
TEST_F(HostileUpdate, DeleteOutsideTheMasksIsLeftAlone) {
    RunAgainst(
        [](HostileRelay&, const RelayedCall& c, auto& resp) {
            return c.Is("compare_files") &&
                   Answer(resp, "<R><FILE action=\"delete\" NAME=\"notes.txt\"/>"
                                "<FILE action=\"delete\" NAME=\"\\old.bpl\"/></R>");
        },
        {}, 0);
    EXPECT_EQ(test::ReadFile(Prog / "notes.txt"), "not a program file");
    EXPECT_FALSE(fs::exists(Prog / "old.bpl"));
    EXPECT_NE(Log().find("notes.txt, which no component's mask selects; left in place"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
}

// A program folder on a small file system and a server whose file never
// ends: the download stops while the disk still has its reserve.
TEST_F(HostileUpdate, SmallDiskKeepsItsReserve) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path small = FEnv.Dir() / "small";
    fs::create_directories(small);
    const auto size = fs::file_size(CU_UPDATER_EXE) + (6 << 20);
    if (std::system(("mount -t tmpfs -o size=" + std::to_string(size) + " cu-small '" +
                     small.string() + "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    struct Unmount {
        fs::path Dir;
        ~Unmount() { std::system(("umount '" + Dir.string() + "'").c_str()); }
    } unmount{small};
    fs::copy(Prog, small, fs::copy_options::recursive);
    Prog = small;
    const std::string part = Base64Encode(std::string(100000, 'z'));
    RunAgainst(
        [&](HostileRelay&, const RelayedCall& c, auto& resp) {
            return c.Is("get_file") && Answer(resp, "<R part_size=\"100000\" finished=\"0\" "
                                                    "time=\"2024-01-01T00:00:00.000\"><FILE>" +
                                                        part + "</FILE></R>");
        },
        // Without a size to hold it to, only the disk's reserve stops
        // such a server.
        {"--no-file-size"});
    ExpectRolledBack("Недостаточно места на диске для файла");
    int64_t freeBytes = 0, total = 0;
    ASSERT_TRUE(GetDiskSpace(Prog.string(), freeBytes, total));
    EXPECT_GE(freeBytes, total / 100);
}

// A run as an ordinary user over a staged copy that an earlier run left
// read-only: the copy is replaced, not opened for writing.
TEST_P(ServerUpdate, ReadOnlyStagedCopyOfAnEarlierRunAsAnOrdinaryUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to an ordinary user needs root";
    if (!fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    auto server = StartServer(Release);
    PointClientAt(server->Url);
    Put(Prog / "big.bpl", Bytes(1000, 5), fs::perms(0444));
    Put(Prog / "big.bpl.~new", "left by a rolled-back run", fs::perms(0444));
    Put(Prog / "_SERVINTF.DLL.~new", Bytes(2000, 9), fs::perms(0444));
    // A copy of its own: the owner of the build's program must not change.
    fs::remove(Prog / "updater");
    fs::copy_file(CU_UPDATER_EXE, Prog / "updater");
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + FEnv.Dir().Path().string() + "'").c_str()),
              0);
    ASSERT_EQ(RunUpdater("", "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups"), 0)
        << test::ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
}

} // namespace

// Two instances sharing a session secret behind the example nginx
// configuration, which deals requests out in turn: the update goes through
// nginx, and both instances serve parts of it.
TEST_P(ServerUpdate, ThroughNginxInFrontOfTwoInstances) {
    if (!fs::exists(test::NginxExe))
        GTEST_SKIP() << "nginx is not installed (package nginx-light)";
    const fs::path secret = FEnv.Dir() / "secret";
    Put(secret, "a secret shared by the instances\n", fs::perms(0600));
    std::vector<std::unique_ptr<test::TServerProcess>> servers;
    std::vector<std::string> instances;
    for (int i = 0; i < 2; ++i) {
        servers.push_back(
            StartServer(Release, {"--session-secret", secret.string(), "--per-address", "0"}));
        const std::string& url = servers.back()->Url;
        instances.push_back(url.substr(7, url.size() - 8));
    }
    const uint16_t port = test::FreeLoopbackPort();
    test::TNginxProcess nginx(FEnv.Dir() / "nginx", test::ExampleSite(port, instances), port);
    ASSERT_TRUE(nginx.Started) << nginx.ErrorLog();
    PointClientAt("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_EQ(RunUpdater(), 0) << test::ReadFile(FEnv.Dir() / "out.txt");
    ExpectUpdated();
    EXPECT_EQ(Started(), "/UPDATEKIND:0 /AFTERUPDATE\n");
    const std::string served = nginx.AccessLog();
    for (const auto& instance : instances)
        EXPECT_NE(served.find(instance + " 200"), std::string::npos) << served;
    EXPECT_EQ(served.find(" 50"), std::string::npos) << served;
}

INSTANTIATE_TEST_SUITE_P(, ServerUpdate,
                         ::testing::Values(ServerModes[0], ServerModes[std::size(ServerModes) - 1]),
                         ModeName);
