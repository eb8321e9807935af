// updater.exe signs on at an authenticating squid on loopback, through
// either back end: Negotiate with the logged-on user's Kerberos ticket
// (AUTO) and with a given user and password (MANUAL); NTLM, Digest and
// Basic with a given user. Wine's security packages hand Kerberos to the host's libraries and
// NTLM to Samba's ntlm_auth; scripts/signon-proxy-lab sets up the realm,
// the ticket and the proxy, whose log ends each line with the request's
// sign-on header.

#include "InternetSettings.h"
#include "UpdaterRunFixture.h"
#include "support/TlsTestServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

using namespace cu;
using namespace cu::winrun;

namespace {

struct TSignOnLab {
    std::string NegotiatePort, NtlmPort, BothPort, BasicPort, DigestPort, User, PlainUser, Password;
    fs::path AccessLog;
};

std::optional<TSignOnLab> SignOnLabFromEnvironment() {
    TSignOnLab lab;
    std::string log;
    const std::pair<const char*, std::string*> vars[] = {
        {"CU_TEST_SIGNON_NEGOTIATE_PORT", &lab.NegotiatePort},
        {"CU_TEST_SIGNON_NTLM_PORT", &lab.NtlmPort},
        {"CU_TEST_SIGNON_BOTH_PORT", &lab.BothPort},
        {"CU_TEST_SIGNON_BASIC_PORT", &lab.BasicPort},
        {"CU_TEST_SIGNON_DIGEST_PORT", &lab.DigestPort},
        {"CU_TEST_SIGNON_USER", &lab.User},
        {"CU_TEST_SIGNON_PLAIN_USER", &lab.PlainUser},
        {"CU_TEST_SIGNON_PASSWORD", &lab.Password},
        {"CU_TEST_SIGNON_LOG", &log}};
    for (const auto& [name, value] : vars) {
        const auto v = GetEnvironmentValue(name);
        if (!v)
            return std::nullopt;
        *value = *v;
    }
    lab.AccessLog = fs::path(log);
    return lab;
}

bool UnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// What the proxy's port asks for; Both: Negotiate and NTLM together,
// strongest first.
enum class TScheme { Negotiate, NTLM, Both, Basic, Digest };

class ProxySignOnRun : public UpdaterRun {
protected:
    void SetUp() override {
        UpdaterRun::SetUp();
        if (IsSkipped())
            return;
        const auto lab = SignOnLabFromEnvironment();
        if (!lab)
            GTEST_SKIP() << "no sign-on proxy: scripts/test-windows starts one unless a package "
                            "is missing, and says which";
        Lab = *lab;
        Server = Servers.Url.substr(0, Servers.Url.find_last_not_of('/') + 1);
        Target = {Servers.Url, "", "POST " + Server};
    }

    const std::string& Port(TScheme scheme) const {
        switch (scheme) {
        case TScheme::Negotiate:
            return Lab.NegotiatePort;
        case TScheme::NTLM:
            return Lab.NtlmPort;
        case TScheme::Basic:
            return Lab.BasicPort;
        case TScheme::Digest:
            return Lab.DigestPort;
        case TScheme::Both:
            break;
        }
        return Lab.BothPort;
    }

    // The client's settings for the proxy, which the ini names itself
    // unless `named` is false (the system's proxy then).
    void ThroughProxy(const char* lib, TScheme scheme, const std::string& auth,
                      const std::string& user, const std::string& password, bool named = true) {
        PutAll(Prog, OlderProgramFiles());
        fs::remove(Prog / "new.ocx");
        PointClientAt(Target.Url, lib, Target.CAFile);
        std::string ini = ReadFile(Prog / "Yul2Clnt.ini");
        ini += "ProxyEnable=TRUE\r\nProxyAuthentication=" + auth + "\r\n";
        if (named)
            ini += "ProxyServer=localhost\r\nProxyPort=" + Port(scheme) + "\r\n";
        if (auth == "MANUAL")
            ini += "ProxyUser=" + user + "\r\nProxyPassword=" + password + "\r\n";
        Put(Prog / "Yul2Clnt.ini", ini);
        LogBefore = ReadFile(Lab.AccessLog).size();
    }

    void Run() { RunAsTheClientDoes(Switches(TextRunSwitches())); }
    // A run that the proxy stops: the folder stays as it was.
    void RunRefused() { RunLeavingTheFolderAsItWas(TextRunSwitches()); }

    // The proxy's lines for the update's requests since ThroughProxy. squid
    // writes a line as its exchange ends, which may be a moment after the
    // updater has ended: read until one holds `text`.
    std::string ProxyLines(const std::string& text) const {
        std::string lines;
        for (int waited = 0; waited < 5000; waited += 50) {
            lines.clear();
            std::istringstream log(ReadFile(Lab.AccessLog).substr(LogBefore));
            for (std::string line; std::getline(log, line);)
                if (line.find(Target.Request) != std::string::npos)
                    lines += line + "\n";
            if (lines.find(text) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    TSignOnLab Lab;
    std::string Server;
    // Where the client is pointed, and how squid's log names its requests:
    // the update-server over http unless a test says otherwise.
    struct TTarget {
        std::string Url, CAFile, Request;
    } Target;
    size_t LogBefore = 0;
};

TEST_F(ProxySignOnRun, BringsTheFolderUpToDateSignedOnAsTheUser) {
    struct TCase {
        const char* Lib;
        TScheme Scheme;
        const char* Auth;
        std::string User;
        std::string ProxySees; // the user in squid's log
    };
    // The default back end takes a user's domain before the backslash or
    // after the at sign.
    const std::string kerberosUser = Lab.User + "@CU.TEST";
    const TCase cases[] = {
        {"", TScheme::Negotiate, "AUTO", "", kerberosUser},
        {"", TScheme::Negotiate, "MANUAL", kerberosUser, kerberosUser},
        {"", TScheme::NTLM, "MANUAL", "CU\\dave", "CU\\dave"},
        {"WINHTTP", TScheme::NTLM, "MANUAL", "CU\\dave", "CU\\dave"},
        {"", TScheme::Digest, "MANUAL", Lab.PlainUser, Lab.PlainUser},
        {"", TScheme::Basic, "MANUAL", Lab.PlainUser, Lab.PlainUser},
        {"WINHTTP", TScheme::Basic, "MANUAL", Lab.PlainUser, Lab.PlainUser},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("HttpLib=") + c.Lib + " ProxyAuthentication=" + c.Auth + " port " +
                     Port(c.Scheme) + " user " + c.User);
        ThroughProxy(c.Lib, c.Scheme, c.Auth, c.User, Lab.Password);
        Run();
        ExpectUpToDate();
        const std::string lines = ProxyLines("/200 ");
        EXPECT_NE(lines.find(" " + c.ProxySees + " "), std::string::npos) << lines;
        EXPECT_EQ(RunLog.find(Lab.Password), std::string::npos) << "the password is logged";
    }
}

// The proxy as a workstation's administrator sets it: named only in the
// user's Internet settings, and asking for sign-on.
// Over http, and over https with the server's CA file, through a tunnel
// the proxy opens once signed on. Wine's WinHTTP cannot sign on for a
// tunnel: it sends the proxy's refusal of its CONNECT on to the TLS
// handshake, which fails (12157). There the update must fail with nothing
// changed and no tunnel opened.
TEST_F(ProxySignOnRun, TheSystemsProxySignsOnThroughEitherBackEnd) {
    std::vector<TTarget> targets{Target};
    if (const auto tls = TlsTestServersFromEnvironment()) {
        const std::string hostPort = tls->Url.substr(8, tls->Url.find('/', 8) - 8);
        targets.push_back({tls->Url, tls->CAFile, "CONNECT " + hostPort});
    } else {
        std::cout << "Over http only: " << NoTlsTestServers << "\n";
    }
    struct TCase {
        const char* Lib;
        TScheme Scheme;
        const char* Auth;
        std::string User;
        std::string ProxySees;
    };
    const TCase cases[] = {
        {"", TScheme::Negotiate, "AUTO", "", Lab.User + "@CU.TEST"},
        {"WINHTTP", TScheme::NTLM, "MANUAL", "CU\\dave", "CU\\dave"},
        {"", TScheme::Basic, "MANUAL", Lab.PlainUser, Lab.PlainUser},
        {"WINHTTP", TScheme::Basic, "MANUAL", Lab.PlainUser, Lab.PlainUser},
    };
    for (const TTarget& target : targets) {
        Target = target;
        for (const TCase& c : cases) {
            SCOPED_TRACE(Target.Url + " HttpLib=" + c.Lib + " ProxyAuthentication=" + c.Auth +
                         " port " + Port(c.Scheme) + " user " + c.User);
            TInternetSettings settings("localhost:" + Port(c.Scheme), "");
            ThroughProxy(c.Lib, c.Scheme, c.Auth, c.User, Lab.Password, false);
            if (UnderWine() && *c.Lib != '\0' && Target.Request.starts_with("CONNECT")) {
                std::cout << "Under Wine, WinHTTP signs on for no tunnel (see the test's "
                             "comment): checked that nothing changes\n";
                RunRefused();
                const std::string lines = ProxyLines("/407 ");
                EXPECT_NE(lines.find("/407 "), std::string::npos) << lines;
                EXPECT_EQ(lines.find("/200 "), std::string::npos) << lines;
                continue;
            }
            Run();
            ExpectUpToDate();
            EXPECT_NE(RunLog.find("proxy localhost:" + Port(c.Scheme)), std::string::npos)
                << RunLog;
            const std::string lines = ProxyLines("/200 ");
            EXPECT_NE(lines.find(" " + c.ProxySees + " "), std::string::npos) << lines;
        }
    }
}

// The WINHTTP back end leaves Negotiate to the system's component. Wine's
// cannot carry it: it offers no logged-on user's credentials (its WinHTTP
// answers Negotiate and NTLM only with a user and password set), and with
// a given user it asks its Kerberos for a mutual, DCE-style exchange, whose
// third leg it then fails on itself ("InitializeSecurityContextW failed
// with error 0x80090304" in WINEDEBUG=+winhttp,+kerberos). What the updater
// sends is checked there instead: a second request after the challenge, and
// with a given user a Kerberos token for it.
TEST_F(ProxySignOnRun, WinHttpSignsOnWithNegotiate) {
    const bool wine = UnderWine();
    if (wine)
        std::cout << "Under Wine, WinHTTP's own Negotiate does not sign on (see the test's "
                     "comment): what the updater sends is checked instead\n";
    struct TCase {
        const char* Auth;
        std::string User;
        const char* WineSends; // the start of the last sign-on header squid saw
    };
    const TCase cases[] = {{"AUTO", "", "\"-\""},
                           // Kerberos tokens begin so: SPNEGO, or Kerberos bare.
                           {"MANUAL", "CU.TEST\\" + Lab.User, "\"Negotiate "}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("ProxyAuthentication=") + c.Auth);
        ThroughProxy("WINHTTP", TScheme::Negotiate, c.Auth, c.User, Lab.Password);
        if (!wine) {
            Run();
            ExpectUpToDate();
            const std::string lines = ProxyLines("/200 ");
            EXPECT_NE(lines.find(" " + Lab.User + "@CU.TEST "), std::string::npos) << lines;
            continue;
        }
        RunRefused();
        EXPECT_NE(RunLog.find("It offers: Negotiate."), std::string::npos) << RunLog;
        const std::string lines = ProxyLines(c.WineSends);
        const size_t last = lines.rfind(c.WineSends);
        ASSERT_NE(last, std::string::npos) << lines;
        // The challenge was answered once: more than the first request went.
        EXPECT_GE(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
        if (c.User.empty())
            continue;
        const std::string token = lines.substr(last + std::string(c.WineSends).size(), 3);
        EXPECT_TRUE(token == "YII" || token == "boI") << "not a Kerberos token: " << lines;
    }
}

// Digest on the WINHTTP back end is the system's component's. Wine's has
// none: it takes the credentials and answers the challenge with no
// sign-on header at all ("invalid scheme" in WINEDEBUG=+winhttp). What the
// updater sends is checked there instead: the challenge answered once, and
// the refusal named.
TEST_F(ProxySignOnRun, WinHttpSignsOnWithDigest) {
    ThroughProxy("WINHTTP", TScheme::Digest, "MANUAL", Lab.PlainUser, Lab.Password);
    if (!UnderWine()) {
        Run();
        ExpectUpToDate();
        const std::string lines = ProxyLines("/200 ");
        EXPECT_NE(lines.find(" " + Lab.PlainUser + " "), std::string::npos) << lines;
        return;
    }
    std::cout << "Under Wine, WinHTTP has no Digest (see the test's comment): what the updater "
                 "sends is checked instead\n";
    RunRefused();
    EXPECT_NE(RunLog.find("It offers: Digest. The proxy did not accept user \"" + Lab.PlainUser +
                          "\" with Digest."),
              std::string::npos)
        << RunLog;
    EXPECT_EQ(RunLog.find(Lab.Password), std::string::npos) << "the password is logged";
    const std::string lines = ProxyLines("/407 ");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
}

// Integrated sign-on without a ticket: the update stops with the proxy and
// its offer named and the reason given, and nothing changes.
TEST_F(ProxySignOnRun, AutoWithoutATicketSaysWhy) {
    // Wine's processes take the ticket cache from the environment of the
    // first one, so the cache itself is set aside for this test.
    const auto cache = GetEnvironmentValue("KRB5CCNAME");
    if (!cache || !cache->starts_with("FILE:"))
        GTEST_SKIP() << "no ticket cache file named in KRB5CCNAME";
    struct TSetAside {
        fs::path File, Aside;
        explicit TSetAside(fs::path file) : File(std::move(file)), Aside(File.string() + ".aside") {
            fs::rename(File, Aside);
        }
        ~TSetAside() {
            std::error_code ec;
            fs::rename(Aside, File, ec);
        }
    } noTicket(fs::path("Z:" + cache->substr(5)));
    ThroughProxy("", TScheme::Negotiate, "AUTO", "", "");
    RunRefused();
    EXPECT_NE(RunLog.find("It offers: Negotiate."), std::string::npos) << RunLog;
    EXPECT_FALSE(fs::exists(RecordDir / "restarted.txt")) << RunLog;
    EXPECT_NE(RunLog.find("no token for the service HTTP/localhost"), std::string::npos) << RunLog;
}

// A wrong password is refused with the proxy named and the folder left as
// it was. The proxy takes any NTLM user: had the password gone on to NTLM
// after Negotiate refused it, the update would have passed.
TEST_F(ProxySignOnRun, WrongPasswordIsRefusedAndNothingChanges) {
    const std::string wrong = "wrong-" + Lab.Password;
    for (const char* lib : {"", "WINHTTP"}) {
        SCOPED_TRACE(std::string("HttpLib=") + lib);
        ThroughProxy(lib, TScheme::Both, "MANUAL", "CU.TEST\\" + Lab.User, wrong);
        RunRefused();
        EXPECT_NE(RunLog.find("407"), std::string::npos) << RunLog;
        EXPECT_EQ(RunLog.find(wrong), std::string::npos) << "the password is logged";
        EXPECT_FALSE(fs::exists(RecordDir / "restarted.txt")) << RunLog;
        const std::string lines = ProxyLines("/200 ");
        EXPECT_NE(lines.find("/407 "), std::string::npos) << lines;
        EXPECT_EQ(lines.find("/200 "), std::string::npos) << lines;
    }
}

} // namespace
