#include "ServerProcess.h"

using namespace cu::test;

namespace {

std::string PortOf(const std::string& url) {
    const size_t colon = url.rfind(':');
    return url.substr(colon + 1, url.find('/', colon) - colon - 1);
}

// Runs the slow-client tool against the server; its output lines.
std::vector<std::string> Attack(const TServerProcess& server, std::vector<std::string> args) {
    args.insert(args.begin(), PortOf(server.Url));
    std::string out;
    EXPECT_EQ(RunProgram(std::string(CU_TOOLS_DIR) + "/slow_clients", args, &out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct TSlowClients : ::testing::Test {
    TTempDir Dir;
    std::string Release = (Dir.Write("rel/a.ocx", "a"), (Dir.Path / "rel").string());
};

} // namespace

// Far more slow connections than threads, none displaced for its address:
// each loses its thread at the deadline or once others wait, and a login
// made meanwhile is answered.
TEST_F(TSlowClients, AreCutAndALoginMadeMeanwhileIsAnswered) {
    TServerProcess server(
        {"--release", Release, "--threads", "4", "--head-timeout", "1", "--per-address", "0"});
    const auto lines = Attack(server, {"200", "--trickle-ms", "100", "--logins", "1"});
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "open 200");
    EXPECT_EQ(lines[1].rfind("login ok ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "cut 200 of 200");
    EXPECT_GT(server.Login("nobody", ""), 0);
}

TEST_F(TSlowClients, ABodyBelowTheMinimumRateIsCut) {
    TServerProcess server({"--release", Release, "--head-timeout", "0.5", "--min-rate", "100000"});
    const auto lines = Attack(server, {"3", "--body", "--trickle-ms", "50"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "cut 3 of 3");
}

// The deadline is long here: only the cap cuts, and it keeps the newest.
TEST_F(TSlowClients, OneAddressHoldsNoMoreThanItsShare) {
    TServerProcess server({"--release", Release, "--head-timeout", "600", "--per-address", "8"});
    const auto lines =
        Attack(server, {"50", "--until-cut", "42", "--hold-s", "120", "--logins", "1"});
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1].rfind("login ok ", 0), 0u) << "a new connection displaces an idle one";
    EXPECT_EQ(lines[2], "cut 42 of 50");
}
