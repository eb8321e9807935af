// updater.exe end to end, as the client runs it: a stand-in client starts it
// unattended and ends; the updater waits for it, brings the program folder up
// to date from the native update-server on loopback (or from a share folder)
// and starts the client again, which records how it was started.
// scripts/test-windows starts the servers over one release folder and names
// them in the environment; the tests write that folder.

#include "InternetSettings.h"
#include "UpdaterRunFixture.h"
#include "lib/Checksums.h"
#include "lib/ReleaseManifest.h"
#include "support/TestReleaseKey.h"
#include "support/TlsTestServers.h"

#include <gtest/gtest.h>

using namespace cu;
using namespace cu::winrun;

namespace {

TEST_F(UpdaterRun, BringsTheFolderUpToDateThroughEitherBackEndAndRestartsTheClient) {
    // The server that refuses offsets past a file's end over the default
    // back end only: under Wine, WinHTTP's part fetch has crashed now and
    // then (a fault not found yet), and more runs of it would only make this
    // suite fail more often. Both back ends meet that server on Linux.
    const std::pair<std::string, const char*> runs[] = {
        {Servers.Url, ""}, {Servers.Url, "WINHTTP"}, {Servers.StrictUrl, ""}};
    for (const auto& [url, lib] : runs) {
        SCOPED_TRACE(url + " HttpLib=" + lib);
        PutAll(Prog, OlderProgramFiles());
        fs::remove(Prog / "new.ocx");
        fs::remove_all(RecordDir);
        fs::create_directories(RecordDir);
        PointClientAt(url, lib);
        const std::vector<std::string> switches{"/UPDATEKIND:0", "/REGNAME:" + RegName};
        const TRestart r = RunAsTheClientDoes(Switches(switches));
        ExpectUpToDate();
        ExpectRestarted(r, switches);
        ExpectStoredUpdateKind(0);
    }
}

TEST_F(UpdaterRun, CorruptedPartLeavesTheFolderAsItWas) {
    PointClientAt(Servers.CorruptUrl, "");
    const TRestart r = RunLeavingTheFolderAsItWas(TextRunSwitches(), true);
    EXPECT_NE(RunLog.find("контрольная сумма не совпадает"), std::string::npos) << RunLog;
    ExpectRestarted(r, {"/UPDATEKIND:0", "/REGNAME:" + RegName});
    ExpectStoredUpdateKind(0);
}

// HTTPS with the CA named in the client's settings, through either back
// end, and with the CA in the machine's trusted root store alone.
TEST_F(UpdaterRun, HttpsWithTheCAFileOrTheMachineStore) {
    const auto tls = TlsTestServersFromEnvironment();
    if (!tls)
        GTEST_SKIP() << NoTlsTestServers;
    const std::pair<const char*, std::string> runs[] = {
        {"", tls->CAFile}, {"WINHTTP", tls->CAFile}, {"", ""}};
    for (const auto& [lib, caFile] : runs) {
        SCOPED_TRACE(std::string(lib) +
                     (caFile.empty() ? " the machine's ROOT store" : " CAFile="));
        PutAll(Prog, OlderProgramFiles());
        fs::remove(Prog / "new.ocx");
        fs::remove_all(RecordDir);
        fs::create_directories(RecordDir);
        PointClientAt(tls->Url, lib, caFile);
        const std::vector<std::string> switches{"/UPDATEKIND:0", "/REGNAME:" + RegName};
        const TRestart r = RunAsTheClientDoes(Switches(switches));
        ExpectUpToDate();
        ExpectRestarted(r, switches);
    }
}

// HTTPS through WinHTTP, with the CA in the machine's trusted root store: a
// server of that CA brings the folder up to date, one of an unknown CA
// changes nothing. The server is named "localhost": Wine's check of the
// server's name (the SSL chain policy) matches host names only, so an
// address such as 127.0.0.1 fails it even when the certificate names it,
// and WinHTTP then reports a secure channel error (12157).
TEST_F(UpdaterRun, HttpsThroughWinHttpWithTheMachineStore) {
    const auto tls = TlsTestServersFromEnvironment();
    if (!tls)
        GTEST_SKIP() << NoTlsTestServers;
    const auto byName = [](std::string url) {
        const size_t at = url.find("127.0.0.1");
        return at == std::string::npos ? url : url.replace(at, 9, "localhost");
    };
    PutAll(Prog, OlderProgramFiles());
    fs::remove(Prog / "new.ocx");
    PointClientAt(byName(tls->Url), "WINHTTP");
    const std::vector<std::string> switches{"/UPDATEKIND:0", "/REGNAME:" + RegName};
    const TRestart r = RunAsTheClientDoes(Switches(switches));
    ExpectUpToDate();
    ExpectRestarted(r, switches);

    PutAll(Prog, OlderProgramFiles());
    fs::remove_all(RecordDir);
    fs::create_directories(RecordDir);
    PointClientAt(byName(tls->UnknownCaUrl), "WINHTTP");
    RunLeavingTheFolderAsItWas(TextRunSwitches());
    EXPECT_NE(RunLog.find("WinHTTP error"), std::string::npos) << RunLog;
}

// A server that speaks no TLS newer than 1.1 is refused by both back ends,
// its certificate trusted or not; nothing changes.
TEST_F(UpdaterRun, AServerOfTls11IsRefused) {
    const auto tls = TlsTestServersFromEnvironment();
    if (!tls)
        GTEST_SKIP() << NoTlsTestServers;
    for (const char* lib : {"", "WINHTTP"}) {
        SCOPED_TRACE(*lib ? lib : "the default back end");
        PutAll(Prog, OlderProgramFiles());
        PointClientAt(tls->Tls11Url, lib);
        RunLeavingTheFolderAsItWas(TextRunSwitches());
        EXPECT_NE(RunLog.find("ENError"), std::string::npos) << RunLog;
    }
}

TEST_F(UpdaterRun, ServerOfAnUnknownCALeavesTheFolderAsItWas) {
    const auto tls = TlsTestServersFromEnvironment();
    if (!tls)
        GTEST_SKIP() << NoTlsTestServers;
    PointClientAt(tls->UnknownCaUrl, "");
    // No connection at the start: the updater stops at its settings window
    // (which the absent terminal cancels) and starts no client.
    RunLeavingTheFolderAsItWas(TextRunSwitches());
    EXPECT_NE(RunLog.find("certificate verify failed (" + tls->UnknownCaUrl + ")"),
              std::string::npos)
        << RunLog;
    EXPECT_FALSE(fs::exists(RecordDir / "restarted.txt")) << RunLog;
}

TEST_F(UpdaterRun, ShareFolderUpdatesTheProgramFolder) {
    PointClientAt(Servers.Url, "");
    const fs::path share = Dir.Path() / "share";
    PutAll(share, ReleaseFiles());
    // The share holds the whole client; its server-interface library marks
    // it as one, and is not among the files copied.
    Put(share / "servintf.dll", "the share's server-interface library");
    const std::vector<std::string> switches{"/UPDATEKIND:4", "/UPDATESHAREPATH:" + share.string(),
                                            "/REGNAME:" + RegName};
    const TRestart r = RunAsTheClientDoes(Switches(switches));
    ExpectUpToDate();
    ExpectRestarted(r, switches);
    ExpectStoredUpdateKind(4);
}

// Signs the release folder as its publisher would: every file's size,
// CRC-32 and SHA-256 in a manifest, and its signature beside it.
void SignRelease(const fs::path& root, const TTestReleaseKey& key) {
    TReleaseManifest m;
    m.Product = "test release";
    m.Sequence = 1;
    m.Expires = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                std::chrono::days(30);
    m.SignedBy = key.Public;
    for (const auto& [name, bytes] : ReleaseFiles()) {
        const TFileDigest digest = FileSha256(root / name);
        m.Files.push_back({name, digest.Size, FileCRC32(root / name), digest.Sha256});
    }
    const std::string text = FormatManifest(m);
    Put(root / ManifestFileName, text);
    Put(root / ManifestSignatureName, key.Sign(text));
}

// A workstation that pins the publisher's key takes the signed release over
// either back end and from a share, and refuses a file changed after signing.
TEST_F(UpdaterRun, SignedReleaseIsTakenAndAChangedFileRefused) {
    const TTestReleaseKey publisher;
    SignRelease(Servers.Release, publisher);
    const fs::path share = Dir.Path() / "share";
    PutAll(share, ReleaseFiles());
    Put(share / "servintf.dll", "the share's server-interface library");
    SignRelease(share, publisher);
    const std::string pin = "[UPDATE]\r\nReleaseKey=" + publisher.Public + "\r\n";
    const std::vector<std::string> fromServer{"--text", "/UPDATEKIND:0", "/REGNAME:" + RegName};
    const std::vector<std::string> fromShare{
        "--text", "/UPDATEKIND:4", "/UPDATESHAREPATH:" + share.string(), "/REGNAME:" + RegName};
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"", fromServer}, {"WINHTTP", fromServer}, {"", fromShare}};
    for (const auto& [lib, switches] : runs) {
        SCOPED_TRACE(std::string("HttpLib=") + lib + " " + switches[1]);
        PutAll(Prog, OlderProgramFiles());
        fs::remove(Prog / "new.ocx");
        PointClientAt(Servers.Url, lib);
        Put(Prog / "Yul2Clnt.ini", ReadFile(Prog / "Yul2Clnt.ini") + pin);
        RunAsTheClientDoes(Switches(switches));
        ExpectUpToDate();
        EXPECT_NE(RunLog.find("Release manifest accepted: signed by " + publisher.Public),
                  std::string::npos)
            << RunLog;
    }

    PutAll(Prog, OlderProgramFiles());
    fs::remove(Prog / "new.ocx");
    PointClientAt(Servers.Url, "");
    Put(Prog / "Yul2Clnt.ini", ReadFile(Prog / "Yul2Clnt.ini") + pin);
    Put(Servers.Release / "big.bpl", Bytes(250000, 9));
    RunLeavingTheFolderAsItWas(fromServer, true);
    EXPECT_NE(RunLog.find("не совпадает с подписанным списком файлов выпуска"), std::string::npos)
        << RunLog;
}

// The ini asks for a proxy and names none: the one of the user's Internet
// settings is taken, from a list per scheme, over both back ends (squid's
// access log shows the requests); a bypass entry for the server sends the
// update direct.
TEST_F(UpdaterRun, TheProxyOfTheUsersInternetSettingsIsTaken) {
    const auto port = GetEnvironmentValue("CU_TEST_SQUID_PORT");
    const auto accessLog = GetEnvironmentValue("CU_TEST_SQUID_LOG");
    if (!port || !accessLog)
        GTEST_SKIP() << "no squid (package squid): the system proxy is not tried";
    // The https entry leads nowhere: taking the list as one host name, or
    // the wrong entry, fails the update. The proxy goes by another name than
    // the server: Wine's WinHTTP sends only the path to a proxy of the
    // server's own host name.
    TInternetSettings settings("https=127.0.0.1:1;http=localhost:" + *port, "*.example.invalid");
    const std::string server = Servers.Url.substr(0, Servers.Url.find_last_not_of('/') + 1);
    const auto run = [&](const char* lib) {
        PutAll(Prog, OlderProgramFiles());
        fs::remove(Prog / "new.ocx");
        PointClientAt(Servers.Url, lib);
        Put(Prog / "Yul2Clnt.ini",
            ReadFile(Prog / "Yul2Clnt.ini") + "ProxyEnable=TRUE\r\nProxyAuthentication=FALSE\r\n");
        const size_t before = ReadFile(fs::path(*accessLog)).size();
        RunAsTheClientDoes(Switches({"--text", "/UPDATEKIND:0", "/REGNAME:" + RegName}));
        ExpectUpToDate();
        return ReadFile(fs::path(*accessLog)).substr(before);
    };
    for (const char* lib : {"", "WINHTTP"}) {
        SCOPED_TRACE(std::string("HttpLib=") + lib);
        const std::string proxied = run(lib);
        EXPECT_NE(proxied.find("POST " + server), std::string::npos) << proxied;
        EXPECT_NE(RunLog.find("proxy localhost:" + *port), std::string::npos) << RunLog;
    }
    settings.Set(L"ProxyOverride", "<local>;127.0.0.*");
    // Direct now: squid sees nothing of it.
    const std::string direct = run("");
    EXPECT_EQ(direct.find(server), std::string::npos) << direct;

    // No "ProxyServer": the automatic configuration script names squid.
    const auto script = GetEnvironmentValue("CU_TEST_PAC_URL");
    ASSERT_TRUE(script) << "scripts/test-windows serves the script beside squid";
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER,
                         L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                         L"ProxyServer");
    settings.Set(L"ProxyOverride", "");
    settings.SetScript(*script);
    const std::string scripted = run("");
    EXPECT_NE(scripted.find("POST " + server), std::string::npos) << scripted << RunLog;
    EXPECT_NE(RunLog.find("proxy localhost:" + *port), std::string::npos) << RunLog;
}

} // namespace
