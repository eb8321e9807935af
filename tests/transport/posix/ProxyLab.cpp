/*
 * Runs a private Kerberos realm and a squid proxy on loopback, built at most once per test program
 * and shared by the tests that ask for it. Get builds the lab on first use if the needed programs
 * are installed. The constructor then works in a strict order: settings and realm database, the
 * KDC, a ticket for the test user, squid with its password files, and last the environment of this
 * process. Impl owns the folder and both processes, and a gtest environment takes them down after
 * the last test.
 */
#include "transport/posix/ProxyLab.h"

#include "transport/LoopbackHTTP.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace cutest {

namespace {

namespace fs = std::filesystem;

struct Need {
    const char* Path;
    const char* Package;
};

// The order decides which package Missing names when several are absent, since it stops at the
// first.
constexpr std::array<Need, 10> kNeeds = {{
    {"/usr/sbin/krb5kdc", "krb5-kdc"},
    {"/usr/sbin/kdb5_util", "krb5-kdc"},
    {"/usr/sbin/kadmin.local", "krb5-admin-server"},
    {"/usr/bin/kinit", "krb5-user"},
    {"/usr/sbin/squid", "squid"},
    {"/usr/lib/squid/negotiate_kerberos_auth", "squid"},
    {"/usr/lib/squid/ntlm_fake_auth", "squid"},
    {"/usr/lib/squid/digest_file_auth", "squid"},
    {"/usr/lib/squid/basic_ncsa_auth", "squid"},
    {"/usr/bin/openssl", "openssl"},
}};

// Joins four random numbers in hexadecimal. The length varies, as leading zeros are not written,
// but the text has only the characters 0-9 and a-f, so it can stand unquoted in a kadmin query or
// a password file.
std::string RandomText() {
    std::random_device rd;
    std::ostringstream out;
    for (int i = 0; i < 4; ++i)
        out << std::hex << rd();
    return out.str();
}

// A file that cannot be opened gives an empty string, so a service that died before writing its
// log still gets an error message.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a tool to its end with `input` on its standard input; its output, or
// an exception naming it with what it said.
std::string Run(const std::string& cmd, const std::vector<std::string>& args,
                const Poco::Process::Env& env, const std::string& input = {}) {
    // Standard output and standard error share one pipe, so an exception carries both. The input
    // is written in full before any output is read, which suits the single password lines passed
    // here; a large input could block both sides.
    Poco::Pipe in, out;
    Poco::ProcessHandle h = Poco::Process::launch(cmd, args, "/", &in, &out, &out, env);
    {
        Poco::PipeOutputStream stdinStream(in);
        stdinStream << input;
    }
    // The tool sees the end of its input only when the write end is closed; one that reads to the
    // end would otherwise wait forever.
    in.close(Poco::Pipe::CLOSE_WRITE);
    Poco::PipeInputStream outStream(out);
    std::ostringstream said;
    // The output is drained before the wait: a tool that filled the pipe could not exit while
    // nobody read it.
    said << outStream.rdbuf();
    const int rc = h.wait();
    if (rc != 0)
        throw std::runtime_error(cmd + " failed (" + std::to_string(rc) + "): " + said.str());
    return said.str();
}

// Waits for a started service to accept connections; raises with its log
// when it does not.
void AwaitService(int port, const std::string& name, const fs::path& log) {
    if (!WaitListening(port))
        throw std::runtime_error(name + " did not start: " + Slurp(log));
}

// Runs from a destructor, so nothing may escape: a process that has already gone is ignored. The
// wait collects the child after the kill, and an empty handle makes the call do nothing.
void Stop(std::unique_ptr<Poco::ProcessHandle>& h) {
    if (!h)
        return;
    try {
        Poco::Process::kill(*h);
        h->wait();
    } catch (...) {
    }
    h.reset();
}

} // namespace

struct ProxyLab::Impl {
    fs::path Dir;
    std::unique_ptr<Poco::ProcessHandle> Kdc, Squid;
    std::array<int, 5> Ports{};

    // squid stops before the KDC, and the folder goes last because both write their logs there.
    // The error code overload keeps a failed removal from raising. This also cleans up after a
    // ProxyLab constructor that raises halfway, since F is complete by then.
    ~Impl() {
        Stop(Squid);
        Stop(Kdc);
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    fs::path File(const std::string& name) const { return Dir / name; }
};

// Tried tells a lab not asked for yet from one that could not be made; Lab is null in both cases.
struct ProxyLabOwner {
    std::unique_ptr<ProxyLab> Lab;
    bool Tried = false;
};

namespace {

// A local static is made on first use, so it does not depend on the order in which globals are
// initialised.
ProxyLabOwner& Owner() {
    static ProxyLabOwner owner;
    return owner;
}

// Stops the lab at the end of the test program, while the process is whole.
class ProxyLabEnv : public ::testing::Environment {
public:
    void TearDown() override { Owner().Lab.reset(); }
};
::testing::Environment* const Env = ::testing::AddGlobalTestEnvironment(new ProxyLabEnv);

} // namespace

// Names the first program that is absent or not executable, as in "squid (/usr/sbin/squid)"; an
// empty string means that the lab can be built.
std::string ProxyLab::Missing() {
    for (const Need& n : kNeeds)
        if (access(n.Path, X_OK) != 0)
            return std::string(n.Package) + " (" + n.Path + ")";
    return {};
}

ProxyLab* ProxyLab::Get() {
    ProxyLabOwner& o = Owner();
    if (!o.Tried) {
        // Set before the attempt, so a constructor that raises does so for the first caller only;
        // later callers get null instead of another slow start. Null is also the answer when a
        // program is missing.
        o.Tried = true;
        if (Missing().empty())
            o.Lab.reset(new ProxyLab);
    }
    return o.Lab.get();
}

// One random password serves the Kerberos, Digest and Basic users alike.
ProxyLab::ProxyLab() : F(std::make_unique<Impl>()), FPassword(RandomText()) {
    // Under /tmp itself: a squid started as root works as the user "proxy",
    // which must reach its files; the test's own temp folder is private.
    std::string templ = "/tmp/cu-proxylab-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so templ holds the real folder name
    // afterwards.
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make the proxy lab folder");
    F->Dir = templ;
    // mkdtemp gives access to the owner alone. The added search bits let squid's user open files
    // by name, without letting it list the folder.
    fs::permissions(F->Dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string dir = F->Dir.string();

    const int kdcPort = FreePort();
    // The client side of the realm. DNS lookups are off so that names resolve from this file
    // alone, and the UDP limit of 1 makes clients try TCP first. The KDC port must match the one
    // in kdc.conf.
    std::ofstream(F->File("krb5.conf"))
        << "[libdefaults]\n"
        << " default_realm = " << Realm << "\n"
        << " dns_lookup_realm = false\n dns_lookup_kdc = false\n"
        << " rdns = false\n dns_canonicalize_hostname = false\n"
        << " udp_preference_limit = 1\n"
        << "[realms]\n " << Realm << " = {\n  kdc = 127.0.0.1:" << kdcPort << "\n }\n"
        << "[domain_realm]\n " << Host << " = " << Realm << "\n";
    std::ofstream(F->File("kdc.conf"))
        << "[kdcdefaults]\n kdc_ports = " << kdcPort << "\n kdc_tcp_ports = " << kdcPort << "\n"
        << "[realms]\n " << Realm << " = {\n"
        << "  database_name = " << dir << "/principal\n"
        << "  key_stash_file = " << dir << "/stash\n"
        << "  acl_file = " << dir << "/kadm5.acl\n"
        << "  kdc_listen = 127.0.0.1:" << kdcPort << "\n"
        << "  kdc_tcp_listen = 127.0.0.1:" << kdcPort << "\n }\n"
        << "[logging]\n kdc = FILE:" << dir << "/kdc.log\n";
    // These variables go to the child processes only; this process takes over the client ones at
    // the very end, once everything runs.
    const Poco::Process::Env krbEnv = {{"KRB5_CONFIG", F->File("krb5.conf").string()},
                                       {"KRB5_KDC_PROFILE", F->File("kdc.conf").string()},
                                       {"KRB5CCNAME", "FILE:" + F->File("tickets").string()}};

    // The realm: a fresh database with a generated master key, a user and
    // the proxy's service with its key in a keytab for squid.
    Run("/usr/sbin/kdb5_util", {"create", "-s", "-r", Realm, "-P", RandomText()}, krbEnv);
    const std::string kadmin = "/usr/sbin/kadmin.local";
    Run(kadmin, {"-r", Realm, "-q", "addprinc -pw " + FPassword + " " + KerberosUser}, krbEnv);
    Run(kadmin, {"-r", Realm, "-q", std::string("addprinc -randkey HTTP/") + Host}, krbEnv);
    // Exporting the key has to follow the creation of the principal, and both have to be done
    // before squid starts with the keytab.
    Run(kadmin,
        {"-r", Realm, "-q", "ktadd -k " + F->File("squid.keytab").string() + " HTTP/" + Host},
        krbEnv);

    // The -n option keeps the KDC in the foreground, so the handle belongs to the process that
    // Stop has to kill.
    F->Kdc = std::make_unique<Poco::ProcessHandle>(
        Poco::Process::launch("/usr/sbin/krb5kdc", {"-n", "-P", F->File("kdc.pid").string()}, dir,
                              nullptr, nullptr, nullptr, krbEnv));
    AwaitService(kdcPort, "krb5kdc", F->File("kdc.log"));
    // Needs the running KDC. The password comes from standard input, and the ticket lands in the
    // cache named by KRB5CCNAME.
    Run("/usr/bin/kinit", {KerberosUser}, krbEnv, FPassword + "\n");

    // The proxy's users and the Basic user's password hash.
    std::ofstream(F->File("digest.pw")) << DigestUser << ":" << FPassword << "\n";
    const std::string hash =
        Run("/usr/bin/openssl", {"passwd", "-apr1", "-stdin"}, {}, FPassword + "\n");
    // The hash still has the line end printed by openssl, so none is added here.
    std::ofstream(F->File("basic.pw")) << BasicUser << ":" << hash;

    fs::create_directories(F->File("logs"));
    const bool root = geteuid() == 0;
    // Ownership is handed over only when running as root; otherwise squid runs as the current
    // user, who already owns the files.
    if (root) {
        // squid drops to "proxy": its logs and secrets must be its own.
        const passwd* pw = getpwnam("proxy");
        if (pw == nullptr)
            throw std::runtime_error("no user \"proxy\" for squid to run as");
        for (const char* f : {"logs", "squid.keytab", "digest.pw", "basic.pw"})
            if (chown(F->File(f).c_str(), pw->pw_uid, pw->pw_gid) != 0)
                throw std::runtime_error(std::string("cannot hand ") + f + " to squid");
    }

    static constexpr std::array<const char*, 5> kPortNames = {"all", "negotiate", "ntlm", "digest",
                                                              "basic"};
    std::ofstream conf(F->File("squid.conf"));
    for (size_t i = 0; i < kPortNames.size(); ++i) {
        // The position in kPortNames is also the position in Ports, and Port looks it up by the
        // value of the offer.
        F->Ports[i] = FreePort();
        conf << "http_port 127.0.0.1:" << F->Ports[i] << " name=" << kPortNames[i] << "\n";
    }
    const std::string helpers = "/usr/lib/squid/";
    // The effective user is set only for root, to match the ownership given above. A shutdown
    // lifetime of 0 keeps Stop from waiting for open client connections.
    conf << "pid_filename none\ncache deny all\ncache_mem 8 MB\npinger_enable off\n"
         << "access_log stdio:" << dir << "/logs/access.log\n"
         << "cache_log " << dir << "/logs/cache.log\ncache_store_log none\n"
         << "coredump_dir " << dir << "/logs\nshutdown_lifetime 0 seconds\n"
         << (root ? "cache_effective_user proxy\n" : "") << "auth_param negotiate program "
         << helpers << "negotiate_kerberos_auth -k " << dir << "/squid.keytab -s HTTP/" << Host
         << "@" << Realm << " -t none\n"
         << "auth_param negotiate children 2 startup=1 idle=1\n"
         << "auth_param ntlm program " << helpers << "ntlm_fake_auth\n"
         << "auth_param ntlm children 2 startup=1 idle=1\n"
         << "auth_param digest program " << helpers << "digest_file_auth " << dir << "/digest.pw\n"
         << "auth_param digest children 2 startup=1 idle=1\nauth_param digest realm cu-test\n"
         << "auth_param basic program " << helpers << "basic_ncsa_auth " << dir << "/basic.pw\n"
         << "auth_param basic children 2 startup=1 idle=1\nauth_param basic realm cu-test\n";
    // Starts at 1 because port "all" gets no restriction and so offers every scheme. For i = 2 the
    // lines tie the port named "ntlm" to the rule port_ntlm and limit it to that scheme.
    for (size_t i = 1; i < kPortNames.size(); ++i)
        conf << "acl port_" << kPortNames[i] << " myportname " << kPortNames[i] << "\n"
             << "auth_schemes " << kPortNames[i] << " port_" << kPortNames[i] << "\n";
    conf << "acl signed proxy_auth REQUIRED\n"
         << "http_access allow signed\nhttp_access deny all\n";
    // Unlike the temporary streams above, this one lives on to the end of the constructor, so it
    // must be closed for squid to find the whole file.
    conf.close();

    F->Squid = std::make_unique<Poco::ProcessHandle>(
        Poco::Process::launch("/usr/sbin/squid", {"-N", "-f", F->File("squid.conf").string()}, dir,
                              nullptr, nullptr, nullptr, krbEnv));
    // All five ports must answer before the lab counts as ready; a failure is reported with
    // squid's cache log.
    for (int port : F->Ports)
        AwaitService(port, "squid", F->File("logs/cache.log"));

    // This process signs on as the Kerberos user.
    setenv("KRB5_CONFIG", F->File("krb5.conf").c_str(), 1);
    // Both variables change the whole process and are not put back when the lab is gone.
    setenv("KRB5CCNAME", ("FILE:" + F->File("tickets").string()).c_str(), 1);
}

ProxyLab::~ProxyLab() = default;

// Offer's values have to follow the order of kPortNames.
int ProxyLab::Port(Offer offer) const {
    return F->Ports[static_cast<size_t>(offer)];
}

// Names a cache file that the lab never creates, for tests of a sign-on without a ticket.
std::string ProxyLab::EmptyTicketCache() const {
    return "FILE:" + F->File("no-tickets").string();
}

// Reads the log afresh on each call. The lab is shared, so the text also holds the entries of
// earlier tests.
std::string ProxyLab::AccessLog() const {
    return Slurp(F->File("logs/access.log"));
}

} // namespace cutest
