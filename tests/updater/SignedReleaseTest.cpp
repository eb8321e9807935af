// A workstation that pins a release key takes only what the publisher signed,
// from update-server over both HTTP back ends and from a share alike.
#include "ServerUpdateRun.h"
#include "lib/ReleaseManifest.h"

using namespace cu;
using namespace cu::test;

namespace {

// The values index SignedRoadNames through int(info.param), so both lists must keep the same order
// and length.
enum class ESignedRoad { PooledHTTP, SystemHTTP, Share };
const char* const SignedRoadNames[] = {"PooledHTTP", "SystemHTTP", "Share"};

// NewKey and SignRelease act as the publisher through the server program, while PointAt and Run
// act as the workstation. PointAt has to come before Run, because it fills the FKind that Run both
// passes on and compares with.
class SignedRelease : public ServerUpdateRun {
protected:
    // A key pair made as a publisher makes it; returns the public key.
    std::string NewKey(const fs::path& file) {
        std::string out;
        EXPECT_EQ(RunProgram(CU_SERVER_EXE, {"--new-signing-key", file.string()}, &out), 0);
        // The key is what lies between "ReleaseKey=", which is 11 characters long, and the end of
        // that line. For "ReleaseKey=abc\n" at position 0 the newline is at 14, so 14 - 0 - 11 = 3
        // characters are taken.
        const size_t at = out.find("ReleaseKey=");
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? "" : out.substr(at + 11, out.find('\n', at) - at - 11);
    }

    // The ASSERT leaves this helper only. A test goes on after a failed signing, with the failure
    // already recorded.
    void SignRelease(const fs::path& key, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--sign-release", Release.string(), "--signing-key",
                                      key.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string out;
        ASSERT_EQ(RunProgram(CU_SERVER_EXE, args, &out), 0) << out;
    }

    // Points the workstation at the server (or, on the share road, at the
    // release folder as a share) with `pin` as its release key.
    void PointAt(ESignedRoad road, const std::string& url, const std::string& pin) {
        // HttpLib has to stand before the [UPDATE] header. Written after it, the line would become
        // a key of that section.
        PointClientAt(url,
                      std::string(road == ESignedRoad::SystemHTTP ? "HttpLib=WINHTTP\r\n" : "") +
                          "[UPDATE]\r\nReleaseKey=" + pin + "\r\n");
        FKind = road == ESignedRoad::Share ? "/UPDATEKIND:4 /UPDATESHAREPATH:" + Release.string()
                                           : "/UPDATEKIND:0";
    }

    // The same restart of the client is expected after a refused release as after an accepted one,
    // so a refusal must not keep the workstation from starting.
    void Run() {
        // Dropping the old log makes Log() speak of this run alone; otherwise a message from an
        // earlier run could satisfy a later check. Removing a file that does not exist is no error
        // here.
        fs::remove(FEnv.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
        RunUpdater("", "", FKind);
        EXPECT_EQ(Started(), FKind + " /AFTERUPDATE\n");
    }

    // Besides the copied files, this checks that a program file the release lacks is gone and that
    // the manifest itself is not installed next to the program.
    void ExpectReleaseInPlace() const {
        for (const char* f :
             {"MainController.exe", "big.bpl", "docs/Справка.txt", "docs/sub/deep.dll"})
            EXPECT_EQ(ReadFile(Prog / f), ReadFile(Release / f)) << f;
        EXPECT_FALSE(fs::exists(Prog / "old.bpl"));
        EXPECT_FALSE(fs::exists(Prog / ManifestFileName));
        ExpectNoLeftovers();
    }

    // Each file is compared with what the workstation held before the run, so a refusal that had
    // already replaced or deleted something would show. `says` is looked for as a part of the log,
    // not as a whole line.
    void ExpectUnchanged(const std::string& says) const {
        EXPECT_EQ(ReadFile(Prog / "big.bpl"), Bytes(1000, 5));
        EXPECT_EQ(ReadFile(Prog / "servintf.dll"), Bytes(2000, 4));
        EXPECT_NE(ReadFile(Prog / "MainController.exe").find("# v1"), std::string::npos);
        EXPECT_TRUE(fs::exists(Prog / "old.bpl"));
        EXPECT_FALSE(fs::exists(Prog / "_SERVINTF.DLL"));
        EXPECT_FALSE(fs::exists(Prog / "big.bpl.~new")) << "a refused copy stays for good";
        const std::string log = Log();
        EXPECT_NE(log.find("Ошибка в процессе обновления"), std::string::npos) << log;
        EXPECT_NE(log.find(says), std::string::npos) << log;
    }

    // The update switches of the chosen road; empty until PointAt is called.
    std::string FKind;
};

class SignedReleaseRoad : public SignedRelease,
                          public ::testing::WithParamInterface<ESignedRoad> {};

// What a publisher or a forger may have done to the release, and what the
// workstation then says; "" when it takes the release.
TEST_P(SignedReleaseRoad, TakesWhatThePublisherSignedAndNothingElse) {
    const fs::path key = FEnv.Dir() / "release.key";
    const std::string pin = NewKey(key);
    // The lambdas capture `key` by reference and run inside the loop below, while it is still
    // alive.
    struct Case {
        const char* What;
        std::function<void()> Publish;
        const char* Says;
    } cases[] = {
        {"no manifest at all", [] {}, "Не удалось получить подписанный список файлов выпуска"},
        {"a file changed after signing",
         [&] {
             SignRelease(key);
             Put(Release / "big.bpl", Bytes(200000, 7));
         },
         "big.bpl\" не совпадает с подписанным списком файлов выпуска"},
        {"the manifest changed after signing",
         [&] {
             SignRelease(key);
             std::string text = ReadFile(Release / ManifestFileName);
             // "sequence 1" is 10 characters long and its replacement is too, so just the digit
             // changes and the old signature no longer fits the text. If the text were not found,
             // replace would throw instead of leaving the manifest as signed.
             text.replace(text.find("sequence 1"), 10, "sequence 9");
             Put(Release / ManifestFileName, text);
         },
         "Подпись списка файлов выпуска не сходится"},
        {"signed by another key",
         [&] {
             NewKey(FEnv.Dir() / "other.key");
             SignRelease(FEnv.Dir() / "other.key");
         },
         "которому это рабочее место не доверяет"},
        {"signed as it is", [&] { SignRelease(key); }, ""},
    };
    // The accepted case has to stay last: it brings the program folder up to date, and
    // ExpectUnchanged needs the old files there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Signing over an existing manifest raises the number, as the second signing in the replay
        // test shows. With the manifest gone each signing starts at sequence 1, which the edited
        // manifest and the final log check rely on.
        fs::remove(Release / ManifestFileName);
        fs::remove(Release / ManifestSignatureName);
        fs::remove(fs::path(FEnv.Dir() / "registry") / "HKEY_CURRENT_USER.reg");
        c.Publish();
        // The server is started on the share road as well, where just its address goes into the
        // ini file. It lives until the end of the iteration.
        auto server = StartServer(Release);
        PointAt(GetParam(), server->Url, pin);
        Run();
        if (*c.Says) {
            ExpectUnchanged(c.Says);
            // The second case leaves different content in big.bpl. Writing this content back keeps
            // that change out of what the following cases sign.
            Put(Release / "big.bpl", Bytes(200000, 2));
        } else {
            ExpectReleaseInPlace();
            EXPECT_NE(Log().find("Release manifest accepted: signed by " + pin + ", sequence 1"),
                      std::string::npos)
                << Log();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, SignedReleaseRoad,
                         ::testing::Values(ESignedRoad::PooledHTTP, ESignedRoad::SystemHTTP,
                                           ESignedRoad::Share),
                         [](const auto& info) { return SignedRoadNames[int(info.param)]; });

// Release after release on one workstation: an older manifest served again
// is refused, the announced next key takes over, and the retired one no
// longer signs.
TEST_F(SignedRelease, ReplaysAreRefusedAndTheKeyRotates) {
    const fs::path first = FEnv.Dir() / "first.key", second = FEnv.Dir() / "second.key";
    const std::string pin = NewKey(first), next = NewKey(second);
    auto server = StartServer(Release);
    PointAt(ESignedRoad::PooledHTTP, server->Url, pin);
    // copy_file without an option throws when the target exists, so each name can be kept just
    // once. serveKept has to overwrite, because a newer manifest lies in the release folder by
    // then.
    auto keep = [&](const char* as) {
        fs::copy_file(Release / ManifestFileName, FEnv.Dir() / (std::string(as) + ".manifest"));
        fs::copy_file(Release / ManifestSignatureName, FEnv.Dir() / (std::string(as) + ".sig"));
    };
    auto serveKept = [&](const char* as) {
        fs::copy_file(FEnv.Dir() / (std::string(as) + ".manifest"), Release / ManifestFileName,
                      fs::copy_options::overwrite_existing);
        fs::copy_file(FEnv.Dir() / (std::string(as) + ".sig"), Release / ManifestSignatureName,
                      fs::copy_options::overwrite_existing);
    };
    SignRelease(first, {"--next-key", next});
    keep("first");
    Run();
    ExpectReleaseInPlace();
    EXPECT_NE(Log().find("sequence 1, expires"), std::string::npos) << Log();
    EXPECT_NE(Log().find("next key " + next), std::string::npos) << Log();

    // No number is given here: signing over manifest 1 is expected to produce 2.
    SignRelease(first, {"--next-key", next});
    Run();
    EXPECT_NE(Log().find("signed by " + pin + ", sequence 2"), std::string::npos) << Log();

    // Manifest 1 still carries a good signature by a trusted key and the release files have not
    // changed. The refusal therefore rests on its number alone, 1 against the accepted 2.
    serveKept("first");
    Run();
    EXPECT_NE(Log().find("№1 старше принятого ранее №2"), std::string::npos) << Log();

    // The release folder holds manifest 1 again, so the number is given outright to be above the
    // accepted 2. The ini file still names the first key, so acceptance rests on the next key
    // announced in the earlier manifests.
    SignRelease(second, {"--sequence", "3"});
    Run();
    EXPECT_NE(Log().find("signed by " + next + ", sequence 3"), std::string::npos) << Log();

    // Number 4 is above the accepted 3, which leaves the key as the reason for the refusal, even
    // though the ini file still names it.
    SignRelease(first, {"--sequence", "4"});
    Run();
    EXPECT_NE(Log().find("которому это рабочее место не доверяет: " + pin), std::string::npos)
        << Log();
}

} // namespace
