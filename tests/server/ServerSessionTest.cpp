/*
 * Checks logins, session lifetime, error codes and HTTPS against a real server process. The
 * fixture writes a users file and a release folder, and each test starts its own server on them.
 * Login returns the session id, or 0 when the answer holds none, so "greater than 0" means logged
 * in. Where the error itself matters, the tests send the raw task and read its code with
 * ErrorCode.
 */
#include "ServerProcess.h"

using namespace cu::test;

namespace {

struct TUsersServer : ::testing::Test {
    TTempDir Dir;
    // The file mixes a comment, a blank line and spaces around "=", so the logins of alice and bob
    // also show that the server reads past these. The Cyrillic password makes the digest depend on
    // the Windows-1251 encoding, and bob's password is empty.
    fs::path Users = Dir.Write("users", "# test users\nalice=" + TServerProcess::Digest("Пароль1") +
                                            "\n\nbob = " + TServerProcess::Digest("") + "\n");
    fs::path Release = (Dir.Write("rel/MAINCONTROLLER.EXE", "x"), Dir.Path / "rel");
};

} // namespace

TEST_F(TUsersServer, LoginChecksTheDigestAndHidesWhichPartWasWrong) {
    TServerProcess server({"--release", Release.string(), "--users", Users.string()});
    ASSERT_FALSE(server.Url.empty());
    EXPECT_GT(server.Login("alice", "Пароль1"), 0);
    EXPECT_GT(server.Login("ALICE", "Пароль1"), 0) << "logins ignore letter case";
    EXPECT_GT(server.Login("nobody", ""), 0) << "the anonymous login is on by default";
    // Returns the whole answer, because Login would reduce each failure to 0.
    const auto login = [&](const std::string& user, const std::string& password) {
        return server.Task(0, "<SESSIONPROVIDER action=\"login\" LOGIN=\"" + user +
                                  "\" PASSWORD=\"" + TServerProcess::Digest(password) + "\"/>");
    };
    // Differs from the right password only in the case of its first letter: logins ignore case,
    // passwords do not.
    const std::string wrongPassword = login("alice", "пароль1");
    const std::string unknownUser = login("mallory", "Пароль1");
    EXPECT_EQ(ErrorCode(wrongPassword), 2);
    // The full texts are compared, so neither the code nor the wording may tell whether the login
    // exists.
    EXPECT_EQ(wrongPassword, unknownUser);
    EXPECT_EQ(ErrorCode(server.Task(0, "<SESSIONPROVIDER action=\"login\" LOGIN=\"alice\"/>")), 2);
}

TEST_F(TUsersServer, SessionIdsAreRandomAndEndWithLogout) {
    TServerProcess server({"--release", Release.string(), "--users", Users.string()});
    // One user may hold two sessions at once; the end of this test shows that logging out of one
    // leaves the other usable.
    const int64_t a = server.Login("bob", ""), b = server.Login("bob", "");
    ASSERT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(a + 1, b);
    const std::string rd = "<CLIENTUPDATE action=\"get_resource_description\"/>";
    EXPECT_EQ(ErrorCode(server.Task(a, rd)), -1);
    // Flipping the lowest bit gives the adjacent number, 6 for 7 or 7 for 6, and so never the id
    // itself.
    EXPECT_EQ(ErrorCode(server.Task(a ^ 1, rd)), 8) << "a neighbouring id is no session";
    EXPECT_EQ(ErrorCode(server.Task(0, rd)), 8);
    EXPECT_EQ(ErrorCode(server.Task(a, "<SESSIONPROVIDER action=\"logout\" SESSION_ID=\"" +
                                           std::to_string(a) + "\"/>")),
              -1);
    EXPECT_EQ(ErrorCode(server.Task(a, rd)), 8);
    EXPECT_EQ(ErrorCode(server.Task(b, rd)), -1);
}

TEST_F(TUsersServer, NobodyCanBeTurnedOff) {
    TServerProcess server({"--release", Release.string(), "--no-nobody"});
    EXPECT_EQ(server.Login("nobody", ""), 0);
}

TEST_F(TUsersServer, SessionTasksAnswerInTheirForm) {
    TServerProcess server({"--release", Release.string(), "--users", Users.string()});
    // Joins two flags into one string: "01" means no session exists and overwriting is allowed,
    // "11" that one exists and may be overwritten.
    const auto count = [&](const std::string& login) {
        TXml x(server.Task(0, "<SESSIONPROVIDER action=\"check_sessions_count\" LOGIN=\"" + login +
                                  "\" CERTFINGERPRINT=\"\"/>"));
        return std::string(x.Root.attribute("session_already_exists").value()) +
               x.Root.attribute("can_overwrite_session").value();
    };
    EXPECT_EQ(count("alice"), "01");
    // The id is dropped but the session stays open on the server, which turns the next count into
    // "11".
    server.Login("alice", "Пароль1");
    EXPECT_EQ(count("alice"), "11");
    server.Login("nobody", "");
    EXPECT_EQ(count("nobody"), "01") << "anonymous sessions never conflict";

    const std::string cert = server.Task(0, "<SESSIONPROVIDER action=\"crtlogin\" LOGIN=\"a\"/>");
    // Certificate calls get code 3, the same as the unknown roots, actions and methods further
    // down.
    EXPECT_EQ(ErrorCode(cert), 3);
    EXPECT_EQ(ErrorCode(server.Task(0, "<PUBLIC action=\"verify_cert\" signFormat=\"0\"/>")), 3);

    const int64_t s = server.Login("alice", "Пароль1");
    // Code 3 marks a task the server does not know, code 1 a known one with bad or missing values,
    // or text that is not XML. The size 2147483648 is one more than a signed 32-bit integer holds,
    // and "1e3" must be refused rather than read as 1.
    const struct {
        const char* task;
        int code;
    } bad[] = {
        {"<NOSUCH action=\"x\"/>", 3},
        {"<CLIENTUPDATE action=\"nosuch\"/>", 3},
        {"<CLIENTUPDATE action=\"get_file\" file_name=\"MAINCONTROLLER.EXE\" offset=\"-1\"/>", 1},
        {"<CLIENTUPDATE action=\"get_file\" file_name=\"MAINCONTROLLER.EXE\" max_size=\"1e3\"/>",
         1},
        {"<CLIENTUPDATE action=\"get_file\"/>", 1},
        {"<CLIENTUPDATE action=\"get_file\" file_name=\"MAINCONTROLLER.EXE\" max_size=\"0\"/>", 1},
        {"<CLIENTUPDATE action=\"get_file\" file_name=\"MAINCONTROLLER.EXE\" "
         "max_size=\"2147483648\"/>",
         1},
        {"not xml", 1},
    };
    for (const auto& c : bad)
        EXPECT_EQ(ErrorCode(server.Task(s, c.task)), c.code) << c.task;
    EXPECT_EQ(ErrorCode(server.Call("no_such_method", s).Body), 3);
    EXPECT_EQ(server.Stop(), 0) << "SIGINT ends the server cleanly";
}

TEST_F(TUsersServer, ServesHttpsWithTheGivenCertificate) {
    const fs::path key = Dir.Path / "key.pem", cert = Dir.Path / "cert.pem";
    // The certificate signs itself and names the loopback address, because curl compares it with
    // the host in the URL. With -nodes the key file has no passphrase, so the server can load it
    // unattended.
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                        key.string() + "' -out '" + cert.string() + "' 2>/dev/null",
                    nullptr),
              0);
    TServerProcess server(
        {"--release", Release.string(), "--tls-cert", cert.string(), "--tls-key", key.string()});
    ASSERT_EQ(server.Url.rfind("https://127.0.0.1:", 0), 0u) << server.Url;
    // curl does not trust the self-signed certificate yet and drops the connection, so Login finds
    // no session id and returns 0.
    EXPECT_EQ(server.Login("nobody", ""), 0) << "an unverified peer gets nothing";
    // These options go into every later curl call and make the certificate its own trust root; the
    // same login then succeeds.
    server.CurlOptions = {"--cacert", cert.string()};
    EXPECT_GT(server.Login("nobody", ""), 0);
}
