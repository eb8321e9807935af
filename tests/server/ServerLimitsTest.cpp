#include "ServerProcess.h"

using namespace cu::test;

TEST(ServerLimits, BodiesAboveTheLimitGet413) {
    TTempDir dir;
    dir.Write("rel/a.ocx", "a");
    TServerProcess server({"--release", (dir.Path / "rel").string(), "--body-limit", "4096"});
    const int64_t s = server.Login("nobody", "");
    const std::string big(5000, 'x');
    EXPECT_EQ(server.Call("job_process", s, {{"task", big}}).Status, 413);
    EXPECT_EQ(server.Octets(s, big).Status, 413);
    const fs::path body = dir.Write("chunked", big);
    EXPECT_EQ(
        server.Curl({"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + body.string()})
            .Status,
        413)
        << "a body without a length is cut off at the limit too";
    EXPECT_EQ(server
                  .Call("job_process", s,
                        {{"task", "<CLIENTUPDATE action=\"get_file\" file_name=\"a.ocx\"/>"}})
                  .Status,
              200);
    EXPECT_EQ(server.Curl({"-X", "GET"}).Status, 405);
}

TEST(ServerLimits, AConfiguredPathIsTheOnlyOneServed) {
    TTempDir dir;
    dir.Write("rel/a.ocx", "a");
    TServerProcess server({"--release", (dir.Path / "rel").string(), "--path", "/app/srv"});
    ASSERT_EQ(server.Url.substr(server.Url.size() - 8), "/app/srv");
    EXPECT_GT(server.Login("nobody", ""), 0);
    const std::string root = server.Url.substr(0, server.Url.size() - 7);
    server.Url = root;
    EXPECT_EQ(server.Call("job_process", 0, {{"task", "<X/>"}}).Status, 404);
}

TEST(ServerLimits, BadCommandLinesAreRefused) {
    const std::vector<std::string> bad[] = {
        {},
        {"--release"},
        {"--release", "/nonexistent-folder-of-releases"},
        {"--release", "/tmp", "--listen", "127.0.0.1:99999"},
        {"--release", "/tmp", "--bogus"},
        {"--release", "/tmp", "--tls-cert", "x.pem"},
    };
    for (const auto& args : bad) {
        std::string out;
        EXPECT_NE(RunProgram(CU_SERVER_EXE, args, &out), 0) << ::testing::PrintToString(args);
    }
    std::string help;
    EXPECT_EQ(RunProgram(CU_SERVER_EXE, {"--help"}, &help), 0);
    EXPECT_NE(help.find("--release DIR"), std::string::npos);
}
