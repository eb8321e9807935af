// The ORB transport over the demonstration server-interface library, built
// by the tests' build, and the real update-server behind it.

#include "transport/ORBConnection.h"
#include "lib/MemIniFile.h"
#include "lib/PluginClasses.h"
#include "lib/ProductVars.h"
#include "nserver/ClientIniParams.h"
#include "nserver/Session.h"
#include "server/ServerProcess.h"
#include "servintf/ServIntfTest.h"
#include "transport/HTTPConnection.h"

#include <gtest/gtest.h>

#include <thread>

using namespace cu;
using namespace cu::servintf;

namespace {

// Keys go into the [CORBA] section; the other three fields are the locations expected for the
// session provider, the data set provider and the transaction engine.
struct TAddressCase {
    std::map<std::string, std::string> Keys;
    std::string Session, DataSet, Engine;
};

TMemIniFile CorbaIni(const std::map<std::string, std::string>& keys) {
    TMemIniFile ini;
    ini.WriteString("SERVER", "ServerMode", "CORBA");
    for (const auto& [k, v] : keys)
        ini.WriteString("CORBA", k, v);
    return ini;
}

// A service's own key wins over the list in Server. In the first case "h1:2001;h2" is split at the
// semicolon, each host gets the corbaloc prefix and the service name, and the results are joined
// by a semicolon again. In the second only TransactEngine is explicit, so the other two still come
// from "h1". The third needs no Server at all and takes its values unchanged.
TEST(CorbaAddressTest, ExplicitAddressesFirstThenTheServerList) {
    const std::string at = "corbaloc:iiop:1.2@";
    const TAddressCase cases[] = {
        {{{"Server", "h1:2001;h2"}},
         at + "h1:2001/SessionProvider;" + at + "h2/SessionProvider",
         at + "h1:2001/DataSetProvider;" + at + "h2/DataSetProvider",
         at + "h1:2001/TransactEngine;" + at + "h2/TransactEngine"},
        {{{"Server", "h1"}, {"TransactEngine", "corbaloc:iiop:1.2@other:1/TE"}},
         at + "h1/SessionProvider",
         at + "h1/DataSetProvider",
         "corbaloc:iiop:1.2@other:1/TE"},
        {{{"SessionProvider", "s"}, {"DataSetProvider", "d"}, {"TransactEngine", "t"}},
         "s",
         "d",
         "t"},
    };
    for (const TAddressCase& c : cases) {
        TMemIniFile ini = CorbaIni(c.Keys);
        TCorbaIntf t(&ini);
        EXPECT_EQ(t.SessionProviderLocation(), c.Session);
        EXPECT_EQ(t.DataSetProviderLocation(), c.DataSet);
        EXPECT_EQ(t.TransactEngineLocation(), c.Engine);
        EXPECT_EQ(t.GetConnectionMode(), "CORBA");
    }
    // UseSSL is read without regard to case, but only as the word: "1", tried below, leaves it
    // off.
    for (const char* on : {"TRUE", "true", "True"}) {
        TMemIniFile ini = CorbaIni({{"Server", "h"}, {"UseSSL", on}, {"SSLProvider", "L.C"}});
        TCorbaIntf t(&ini);
        EXPECT_TRUE(t.UseSSL()) << on;
        EXPECT_EQ(t.SSLCertificateProviderName(), "L.C");
    }
    TMemIniFile ini = CorbaIni({{"Server", "h"}, {"UseSSL", "1"}});
    EXPECT_FALSE(TCorbaIntf(&ini).UseSSL());
}

// One explicit address out of three, with no Server list to fill the rest, is refused in the
// constructor. The message must name the ini file both when an ini object is passed and when the
// client ini is used.
TEST(CorbaAddressTest, MissingAddressNamesTheIniFile) {
    cu::test::TTempDir dir;
    const std::string iniPath = dir.Write("Yul2Clnt.ini", "[CORBA]\r\nSessionProvider=s\r\n");
    TMemIniFile ini(iniPath);
    try {
        TCorbaIntf t(&ini);
        FAIL() << "no addresses accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message,
                  "В ini-файле '" + iniPath + "' не найдены параметры соединения к серверу");
    }
    // Without an ini object: the merged client ini and its name.
    const std::string saved = ClientIniPath;
    // The client ini path is a global and its parameters are kept between uses, so they are reset
    // after the path changes here and again once it is restored; otherwise later tests would work
    // with this folder's file.
    ClientIniPath = iniPath;
    ResetClientIniParams();
    try {
        TCorbaIntf t(nullptr);
        // ADD_FAILURE lets the test go on to restore the global path below; FAIL would return from
        // the test and skip that.
        ADD_FAILURE() << "no addresses accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message,
                  "В ini-файле '" + iniPath + "' не найдены параметры соединения к серверу");
    }
    ClientIniPath = saved;
    ResetClientIniParams();
}

// The library registered from the build; its journal cleared per test.
class CorbaLibraryTest : public ::testing::Test {
protected:
    // The journal is an object of the plug-in library itself, so the library has to be registered
    // before it can be created by name. Clearing it drops the calls recorded by earlier tests.
    void SetUp() override {
        RegisterTypeLibClasses(std::string(CU_BINARY_DIR) + "/plugins/servintf.dll");
        FJournal = CreateComObjectByName(JournalClassName).As<IServIntfJournal>();
        ASSERT_TRUE(FJournal);
        FJournal->Clear();
    }
    // Returns the calls recorded since the last read and empties the journal, so each comparison
    // covers only the steps just before it. A bare Journal() call in a test throws away calls that
    // are of no interest there.
    std::string Journal() {
        TBStr text;
        // This must stay an EXPECT: the ASSERT macros return without a value and do not compile in
        // a function that returns a string.
        EXPECT_EQ(FJournal->GetText(text.Put()), S_OK);
        FJournal->Clear();
        return text.Utf8();
    }
    TComPtr<IServIntfJournal> FJournal;
};

// With SSL configured, the second argument of Connect decides whether certificate texts are
// fetched: true leaves the SSL provider and settings untouched, false fetches and applies them
// before any service gets its address.
TEST_F(CorbaLibraryTest, ConnectAsksForCertificateTextsOnlyForPasswordLogins) {
    TMemIniFile ini = CorbaIni(
        {{"Server", "127.0.0.1:9"}, {"UseSSL", "true"}, {"SSLProvider", TestSSLProviderClassName}});
    // The services are set up in a fixed order, data sets, engine, session, which is the same for
    // both kinds of login. The comparison is on the whole text, so a changed order fails as well
    // as a missing call.
    const std::string services = "DataSetProvider.set_Location(corbaloc:iiop:1.2@127.0.0.1:9/"
                                 "DataSetProvider)\n"
                                 "DataSetProvider.set_Option1(-1)\n"
                                 "DataSetProvider.set_Option2(0)\n"
                                 "TransactEngine.set_Location(corbaloc:iiop:1.2@127.0.0.1:9/"
                                 "TransactEngine)\n"
                                 "TransactEngine.set_Option1(-1)\n"
                                 "TransactEngine.set_Option2(0)\n"
                                 "SessionProvider.set_Location(corbaloc:iiop:1.2@127.0.0.1:9/"
                                 "SessionProvider)\n"
                                 "SessionProvider.set_Option1(-1)\n";
    TCorbaIntf t(&ini);
    t.Connect("Иванов", true);
    EXPECT_EQ(Journal(), "ORBProvider.set_Option(1)\n" + services);
    t.Disconnect();
    // Drops what Disconnect recorded, so that the next comparison starts with the second Connect.
    Journal();

    t.Connect("Иванов", false);
    // Text 1 is asked for last but applied first. The sample provider answers with the text's
    // number and the user name it was given; text 4 is asked for without a name and so comes back
    // as "4:".
    EXPECT_EQ(Journal(), "ORBProvider.set_Option(1)\n"
                         "SSLCertificateProvider.GetText2(Иванов)\n"
                         "SSLCertificateProvider.GetText3(Иванов)\n"
                         "SSLCertificateProvider.GetText4()\n"
                         "SSLCertificateProvider.GetText1(Иванов)\n"
                         "ORBSSLSettings.set_Enabled(-1)\n"
                         "ORBSSLSettings.set_Text1(1:Иванов)\n"
                         "ORBSSLSettings.set_Text2(2:Иванов)\n"
                         "ORBSSLSettings.set_Text3(3:Иванов)\n"
                         "ORBSSLSettings.set_Text4(4:)\n" +
                             services);
}

// Follows the session number through the connection's life: nothing is passed on before Connect,
// each new number goes to all three services while connected, Disconnect sends 0, and after that
// nothing is passed on again.
TEST_F(CorbaLibraryTest, SessionNumbersArriveAsTheirLow32Bits) {
    TCorbaIntf t("corbaloc:iiop:1.2@h:1/SessionProvider", "corbaloc:iiop:1.2@h:1/DataSetProvider",
                 "corbaloc:iiop:1.2@h:1/TransactEngine");
    // Before Connect there is nobody to tell.
    t.SetSessionID(5);
    t.BeforeClose();
    t.Disconnect();
    EXPECT_EQ(Journal(), "");

    t.Connect("nobody", false);
    Journal();
    // 0x123456789 loses its leading 1 and arrives as 0x23456789. 0x180000001 leaves 0x80000001,
    // which as a signed 32-bit number is -2147483647. A number that fits, such as 7, is unchanged.
    const std::pair<int64_t, int32_t> cases[] = {
        {0x123456789, 0x23456789}, {0x180000001, -2147483647}, {7, 7}};
    for (const auto& [id, low] : cases) {
        t.SetSessionID(id);
        const std::string n = std::to_string(low);
        EXPECT_EQ(Journal(), "SessionProvider.set_SessionID(" + n +
                                 ")\nTransactEngine.set_SessionID(" + n +
                                 ")\nDataSetProvider.set_SessionID(" + n + ")\n");
    }
    // BeforeClose speaks to the engine alone and leaves the session number in place; clearing it
    // is left to Disconnect.
    t.BeforeClose();
    EXPECT_EQ(Journal(), "TransactEngine.set_Option2(0)\n");
    t.Disconnect();
    EXPECT_EQ(Journal(), "SessionProvider.set_SessionID(0)\nTransactEngine.set_SessionID(0)\n"
                         "DataSetProvider.set_SessionID(0)\n");
    // After Disconnect a new number is dropped silently, but a job cannot be, so ProcessJob
    // raises.
    t.SetSessionID(9);
    EXPECT_EQ(Journal(), "");
    EXPECT_THROW(t.ProcessJob("<TASK/>", false), Exception);
}

// The data set provider is the first service to get its address, so Connect stops there and the
// odd addresses "s" and "t" are never tried.
TEST_F(CorbaLibraryTest, FailedLibraryCallCarriesTheLibrarysTextAndCode) {
    TCorbaIntf t("s", "corbaloc:iiop:1.2@noport/DataSetProvider", "t");
    try {
        t.Connect("nobody", false);
        FAIL() << "an address without a port was accepted";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode, E_INVALIDARG);
        EXPECT_EQ(e.Message, "The address names no port: corbaloc:iiop:1.2@noport/DataSetProvider");
    }
    // What was created stays and is told the end of the session.
    Journal();
    // Only the data set provider is named in the journal, because the failed Connect never got as
    // far as the other two services.
    t.Disconnect();
    EXPECT_EQ(Journal(), "DataSetProvider.set_SessionID(0)\n");
}

// Connect succeeds in both halves, as it neither asks for the byte interface nor contacts the
// server; each problem shows only when a job call is made.
TEST_F(CorbaLibraryTest, JobCallsNeedTheEngineByteInterfaceAndAReachableServer) {
    TCorbaIntf older("corbaloc:iiop:1.2@h:1/SessionProvider",
                     "corbaloc:iiop:1.2@h:1/DataSetProvider",
                     "corbaloc:iiop:1.2@h:1/TransactEngineV1");
    older.Connect("nobody", true);
    // Both job calls are tried on the same connection, so the first failure must not change how
    // the second is reported.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { older.ProcessJob("<TASK/>", true); }, [&] { older.FetchJob(1); }}) {
        try {
            call();
            ADD_FAILURE() << "an engine without its byte interface was used";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "Ошибка получения интерфейса ITransactEngineEx");
        }
    }

    // Nothing listens on the discard port: the lost server keeps its code.
    TCorbaIntf t("corbaloc:iiop:1.2@127.0.0.1:9/SessionProvider",
                 "corbaloc:iiop:1.2@127.0.0.1:9/DataSetProvider",
                 "corbaloc:iiop:1.2@127.0.0.1:9/TransactEngine");
    t.Connect("nobody", true);
    try {
        t.ProcessJob("<TASK/>", false);
        FAIL() << "no server answered";
    } catch (const EOleSysError& e) {
        // The library's own code is kept while the text starts with the same message as a lost
        // HTTP connection; rfind with position 0 is a test for that beginning.
        EXPECT_EQ(e.ErrorCode, E_ABORT);
        EXPECT_EQ(e.Message.rfind(HttpNoConnectionMsg, 0), 0u) << e.Message;
    }
}

// Adds a real server to the library fixture: both transports are registered, so that a session can
// pick one by ServerMode, and the release folder holds one file for the server to describe.
class CorbaServerTest : public CorbaLibraryTest {
protected:
    void SetUp() override {
        CorbaLibraryTest::SetUp();
        RegisterCorbaTransport();
        RegisterHttpTransport();
        Release.Write("a.ocx", "content");
    }
    TMemIniFile SessionIni(const std::string& url) {
        // "http://127.0.0.1:port/" -> "127.0.0.1:port"
        const std::string host = url.substr(7, url.size() - 8);
        return CorbaIni({{"Server", host}});
    }
    cu::test::TTempDir Release;
};

// A second session over HTTP to the same server supplies the expected answers, so the test needs
// no fixed text for them.
TEST_F(CorbaServerTest, TasksTravelAsOverHttp) {
    cu::test::TServerProcess server(
        {"--release", Release.Path.string(), "--listen", "127.0.0.1:0"});
    ASSERT_FALSE(server.Url.empty());
    TMemIniFile ini = SessionIni(server.Url);
    TNServer session;
    session.Init(&ini);
    EXPECT_EQ(session.ConnectionMode(), "CORBA");
    session.OpenNoBody();
    ASSERT_TRUE(session.Active());
    // The services are told only the low half of the number, so the full one is narrowed the same
    // way before the journal is searched for it.
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(session.SessionID()));
    EXPECT_NE(Journal().find("TransactEngine.set_SessionID(" + std::to_string(low) + ")"),
              std::string::npos);

    TMemIniFile httpIni;
    httpIni.WriteString("SERVER", "ServerMode", "HTTP");
    httpIni.WriteString("HTTP", "URL", server.Url);
    TNServer overHttp;
    overHttp.Init(&httpIni);
    overHttp.OpenNoBody();

    // Below, at and above the compression threshold, both ways.
    for (size_t pad : {size_t{0}, size_t{8192}, size_t{20000}}) {
        const std::string task = "<CLIENTUPDATE action=\"get_resource_description\" pad=\"" +
                                 std::string(pad, 'p') + "\"/>";
        std::string answer, expected;
        session.ProcessJob(task, answer);
        overHttp.ProcessJob(task, expected);
        // Checked apart from the comparison, because the same error from both transports would
        // compare equal.
        EXPECT_EQ(answer.rfind("error:", 0), std::string::npos) << answer.substr(0, 300);
        EXPECT_EQ(answer, expected) << pad;
    }
    TNServerMetadata metadata, expectedMetadata;
    session.GetMetadata("ReleaseFiles", metadata);
    overHttp.GetMetadata("ReleaseFiles", expectedMetadata);
    // Guards the comparison below, which two empty descriptions would pass.
    EXPECT_FALSE(metadata.Fields.empty());
    EXPECT_EQ(metadata, expectedMetadata);
    overHttp.Close(true);
    session.Close(true);
    EXPECT_FALSE(session.Active());
}

// With a job delay of 0 the server answers the task with a job notice, so the test goes through
// the notice, the status and the fetched result in turn.
TEST_F(CorbaServerTest, BackgroundJobStatusComesAsAnArray) {
    cu::test::TServerProcess server(
        {"--release", Release.Path.string(), "--listen", "127.0.0.1:0", "--job-after-ms", "0"});
    ASSERT_FALSE(server.Url.empty());
    TMemIniFile ini = SessionIni(server.Url);
    // The test keeps its own share of the transport, to look at the raw status beside the session
    // that uses it.
    auto transport = std::make_shared<TCorbaIntf>(&ini);
    TNServer session;
    session.Init(transport);
    session.OpenNoBody();
    std::string notice;
    session.ProcessJob("<CLIENTUPDATE action=\"get_resource_description\"/>", notice);
    ASSERT_EQ(notice.rfind("job started:", 0), 0u) << notice;
    // "job started:" is 12 characters long, so "job started:42" gives job 42. The ASSERT above
    // makes sure that the text is there to be cut.
    const int32_t job = std::stoi(notice.substr(12));
    // The transport hands over the array form; the session reads it.
    const Variant raw = transport->GetJobStatus(job);
    ASSERT_TRUE(raw.IsArray());
    EXPECT_EQ(raw.AsArray().Items.size(), 6u);
    TNServerJobStatus status;
    session.GetJobStatus(job, status);
    // The server finishes the job on its own time.
    for (int i = 0; i < 2000 && !status.Finished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        session.GetJobStatus(job, status);
    }
    EXPECT_EQ(status.globalTaskName, "CLIENTUPDATE.get_resource_description");
    // Stops the test if the time ran out, as the result is fetched only from a finished job.
    ASSERT_TRUE(status.Finished());
    std::string result;
    session.FetchJob(job, result);
    EXPECT_EQ(result.rfind("error:", 0), std::string::npos) << result.substr(0, 300);
    EXPECT_NE(result.find("<"), std::string::npos) << result.substr(0, 300);
    // This server runs the logout as a job too, and ends the session before
    // its status can be asked for: the close is not checked here.
    session.Close(false);
}

} // namespace
