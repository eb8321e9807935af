/*
 * Checks session ids that prove themselves: the signer puts user and time into a signed number,
 * and whoever has the same secret can verify it without a shared table. The first test calls the
 * signer directly with chosen times, so no waiting is needed; the second starts several servers
 * and carries a session from one to another.
 */
#include "ServerProcess.h"

#include "platform/Exception.h"
#include "server/SessionSigner.h"

using namespace cu::test;
using cu::TSessionSigner;
using namespace std::chrono_literals;

TEST(SessionSigner, AnIdHoldsItsUserForItsLifetimeOnly) {
    const TSessionSigner signer("a secret of some length", 24h);
    const std::vector<std::string> users = {"alice", "Боб", "nobody"};
    // 59 minutes into an hour. The cases hold 24h as still valid and 26h as expired, and leave
    // open what happens in between, where rounding to whole hours would matter.
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(500000)) + 59min;
    // Issued in capitals, yet verified as "Боб": the match ignores case beyond ASCII too, and the
    // result has the spelling of the user list.
    const int64_t id = signer.Issue("БОБ", t0);
    ASSERT_GT(id, 0);
    const struct {
        int64_t Id;
        std::chrono::hours Later;
        std::optional<std::string> User;
    } cases[] = {
        {id, 0h, "Боб"},
        {id, 24h, "Боб"},
        {id, 26h, std::nullopt},
        {id, 1000h, std::nullopt},
        {id ^ 1, 0h, std::nullopt},
        {id ^ (int64_t(1) << 45), 0h, std::nullopt},
        {0, 0h, std::nullopt},
        {-id, 0h, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signer.Verify(c.Id, users, t0 + c.Later), c.User)
            << c.Id << " " << c.Later.count();
    EXPECT_EQ(signer.Verify(id, {"alice", "nobody"}, t0), std::nullopt) << "a removed user";
    EXPECT_EQ(TSessionSigner("another secret, as long", 24h).Verify(id, users, t0), std::nullopt);
    // Two ids may agree by chance, so the test fails only if all three are the same.
    const int64_t ids[] = {signer.Issue("БОБ", t0), signer.Issue("БОБ", t0),
                           signer.Issue("БОБ", t0)};
    EXPECT_FALSE(ids[0] == ids[1] && ids[1] == ids[2]) << "ids of one hour differ";
    EXPECT_THROW(TSessionSigner("short", 24h), cu::Exception);
}

TEST(SessionSigner, InstancesWithOneSecretShareSessions) {
    TTempDir dir;
    dir.Write("rel/a.ocx", "a");
    const std::string release = (dir.Path / "rel").string();
    const fs::path secret = dir.Write("secret", "0123456789abcdef0123456789abcdef\n");
    // Set explicitly because the default mode may let others read the file, and the server refuses
    // such a secret, as the end of this test shows.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path other = dir.Write("other", "fedcba9876543210fedcba9876543210\n");
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
    TServerProcess a({"--release", release, "--session-secret", secret.string()});
    TServerProcess b({"--release", release, "--session-secret", secret.string()});
    TServerProcess foreign({"--release", release, "--session-secret", other.string()});
    TServerProcess unsigned_({"--release", release});
    const std::string rd = "<CLIENTUPDATE action=\"get_resource_description\"/>";

    const int64_t s = a.Login("nobody", "");
    ASSERT_GT(s, 0);
    EXPECT_EQ(ErrorCode(b.Task(s, rd)), -1) << "the other instance knows the session";
    EXPECT_EQ(ErrorCode(b.Task(s ^ 1, rd)), 8);
    EXPECT_EQ(ErrorCode(foreign.Task(s, rd)), 8);
    EXPECT_EQ(ErrorCode(unsigned_.Task(s, rd)), 8);
    // Shows that the server without a secret does accept sessions of its own, so the refusal above
    // is about the foreign id.
    EXPECT_EQ(ErrorCode(unsigned_.Task(unsigned_.Login("nobody", ""), rd)), -1);

    // A secret others can read is refused.
    fs::permissions(secret, fs::perms::others_read, fs::perm_options::add);
    EXPECT_NE(RunProgram(CU_SERVER_EXE, {"--release", release, "--session-secret", secret.string()},
                         nullptr),
              0);
}
