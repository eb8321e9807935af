/*
 * Tests settings files by parsing them in the test's own process and by running a real server from
 * one. The file's lines become switches that stand where --config stood, so what comes later on
 * the command line overrides them and repeated settings add up in order. Bad files must be refused
 * with an exception. The last test covers the users file, which a running server reads again on
 * SIGHUP while open sessions carry on.
 */
#include "ServerProcess.h"
#include "platform/Exception.h"
#include "server/ServerConfigFile.h"
#include "server/ServerOptions.h"

using namespace cu::test;

namespace {

struct TConfigServer : ::testing::Test {
    TTempDir Dir;
    // The comma expression writes the program file first and then yields its folder. Dir has to be
    // declared before both paths, since their initialisers write through it.
    fs::path Release = (Dir.Write("rel/MAINCONTROLLER.EXE", "x"), Dir.Path / "rel");
    fs::path Users = Dir.Write("users", "alice=" + TServerProcess::Digest("a1") + "\n");
};

} // namespace

TEST_F(TConfigServer, SettingsFileDrivesTheServerAndSwitchesAfterItWin) {
    const fs::path conf = Dir.Write("server.conf", "# service settings\n"
                                                   "release = " +
                                                       Release.string() +
                                                       "\n"
                                                       "listen=127.0.0.1:1\n"
                                                       "\n"
                                                       "users=" +
                                                       Users.string() +
                                                       "\n"
                                                       "no-nobody=yes\n");
    // Port 0 lets the system pick a free port, so the server's address has to be taken from
    // server.Url.
    TServerProcess server({"--config", conf.string(), "--listen=127.0.0.1:0"});
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    ASSERT_EQ(server.Url.rfind("http://127.0.0.1:", 0), 0) << server.Url;
    EXPECT_NE(server.Url, "http://127.0.0.1:1/") << "the later --listen overrides the file";
    EXPECT_GT(server.Login("alice", "a1"), 0);
    // Login gives 0 when refused; here the file's no-nobody=yes is what shuts out the login
    // without a password.
    EXPECT_EQ(server.Login("nobody", ""), 0);
}

TEST(ServerConfig, SettingsAreReadAsTheSwitchesTheyName) {
    TTempDir dir;
    const fs::path conf =
        dir.Write("c", "release=/srv/a b\n  # comment\nno-nobody = no\nquiet=yes\nwarn=x=y\n");
    // Spaces around the key and the equals sign go, while those inside a value stay, as in "/srv/a
    // b". Only the first equals sign splits, so "warn=x=y" sets warn to "x=y".
    EXPECT_EQ(cu::ReadServerConfig(conf),
              (std::vector<std::string>{"--release=/srv/a b", "--no-nobody=no", "--quiet=yes",
                                        "--warn=x=y"}));
    // Switches apply from left to right: warn collects "first" and then the file's "x=y", while
    // no-nobody is "no" in the file and is then switched on by the flag.
    const cu::TServerOptions o =
        cu::ParseServerOptions({"--warn", "first", "--config=" + conf.string(), "--no-nobody"});
    EXPECT_EQ(o.ReleaseDir, "/srv/a b");
    EXPECT_FALSE(o.AllowNobody) << "a flag after the file";
    EXPECT_TRUE(o.Quiet);
    EXPECT_EQ(o.Warnings, (std::vector<std::string>{"first", "x=y"}));
}

TEST(ServerConfig, BadLinesNameTheFileAndLine) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"release\n", ":1: expected KEY=VALUE"},
        {"# c\n=x\n", ":2: expected KEY=VALUE"},
        {"--release=x\n", ":1: expected KEY=VALUE"},
        {"Release=x\n", ":1: expected KEY=VALUE"},
        {"config=other\n", ":1: \"config\" cannot be set"},
        {"password-hash=x\n", ":1: \"password-hash\" cannot be set"},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        const fs::path conf = dir.Write("c", c.Text);
        try {
            cu::ReadServerConfig(conf);
            ADD_FAILURE() << c.Text << " was accepted";
        } catch (const cu::Exception& e) {
            EXPECT_NE(e.Message.find(conf.string() + c.Message), std::string::npos) << e.Message;
        }
    }
    // All the files are written while this array is built, before the loop runs, so they need
    // different names. The device at the end never reaches an end of file, so the reader has to
    // stop at a limit of its own.
    const std::vector<std::string> refused[] = {
        {"--config", (dir.Path / "missing").string()},
        {"--config"},
        {"--config", dir.Write("flag", "release=/tmp\nquiet=maybe\n").string()},
        {"--config", dir.Write("big", std::string(65 * 1024, '#')).string()},
        {"--config", "/dev/zero"},
    };
    for (const auto& args : refused)
        EXPECT_THROW(cu::ParseServerOptions(args), cu::Exception) << ::testing::PrintToString(args);
}

TEST_F(TConfigServer, HangupReadsTheUsersFileAgain) {
    TServerProcess server({"--release", Release.string(), "--users", Users.string(), "--no-nobody"},
                          true);
    ASSERT_FALSE(server.Url.empty());
    ASSERT_GT(server.Login("alice", "a1"), 0);
    EXPECT_EQ(server.Login("bob", "b2"), 0);
    // Opened while alice is still listed, and used again after the reload has removed her.
    const int64_t kept = server.Login("alice", "a1");

    Dir.Write("users", "bob=" + TServerProcess::Digest("b2") + "\n");
    server.Signal(SIGHUP);
    // The signal is handled in the server's own time; reading its report first makes sure the
    // logins below meet the new list.
    EXPECT_NE(server.ErrLine().find("1 users read again from " + Users.string()),
              std::string::npos);
    EXPECT_GT(server.Login("bob", "b2"), 0);
    EXPECT_EQ(server.Login("alice", "a1"), 0);
    EXPECT_EQ(ErrorCode(server.Task(kept, "<CLIENTUPDATE action=\"get_resource_description\"/>")),
              -1)
        << "sessions opened before stay open";

    // The bad line makes the server refuse the whole file, so bob's login below still works from
    // the list of the reload before.
    Dir.Write("users", "bob=not a digest\n");
    server.Signal(SIGHUP);
    const std::string refused = server.ErrLine();
    EXPECT_NE(refused.find("the previous users stay: " + Users.string() + ":1:"), std::string::npos)
        << refused;
    EXPECT_GT(server.Login("bob", "b2"), 0);
    EXPECT_EQ(server.Stop(), 0) << "SIGTERM still ends it cleanly";
}
