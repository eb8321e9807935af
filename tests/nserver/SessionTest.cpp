/*
 * Drives TNServer through login, logout, job status and the choice of transport, and compares what
 * reaches the server. Fixture tests script the answers first, then open a session, then read back
 * the recorded calls, the task XML and the dialogs shown. Several failure tests check that the
 * last call is Disconnect, because the connection is opened before the login is accepted. The mode
 * tests need no session: they register their own transport factories and look at which one Init
 * picks.
 */
#include "nserver/SessionFixture.h"

#include "lib/Checksums.h"
#include "lib/DateTime.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/ProductVars.h"
#include "lib/StringUtils.h"
#include "nserver/BackgroundJob.h"
#include "nserver/ClientIniParams.h"

#include "TestEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cu::test {
namespace {

using Calls = std::vector<std::string>;

// WorkDate counts days, with the time of day as the fraction, and CurDate is its expected text.
// 45356.0 is written as a bare date, while 45356.5 is noon and gets a time part.
struct LoginCase {
    TDateTime WorkDate;
    std::string NewPassword;
    const char* CurDate;
};

class LoginAttributes : public SessionFixture, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginAttributes, LoginAndLogoutTasksCarryTheirAttributes) {
    const LoginCase& c = GetParam();
    // The number does not fit in 32 bits, so a narrowing on the way to SessionID, the transport or
    // the logout task would show.
    Transport->Answer("SESSIONPROVIDER/login", {{"<R SESSION_ID=\"9000000000\"/>"}});
    Server.Open("Иванов", "пароль", c.NewPassword, 12, c.WorkDate);

    TXMLNode login = Transport->LastTask("SESSIONPROVIDER/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login.Attribute("LOGIN").AsString(), "Иванов");
    EXPECT_EQ(login.Attribute("PASSWORD").AsString(), PasswordHash("пароль"));
    // The attribute must be absent, not empty, when no new password is given.
    EXPECT_EQ(login.HasAttribute("NEW_PASSWORD"), !c.NewPassword.empty());
    if (!c.NewPassword.empty()) {
        EXPECT_EQ(login.Attribute("NEW_PASSWORD").AsString(), PasswordHash(c.NewPassword));
    }
    EXPECT_EQ(login.Attribute("BUDGET_ID").AsString(), "12");
    EXPECT_EQ(login.Attribute("CURDATE").AsString(), c.CurDate);
    // The bare element gives the same code as the full task, so login, password and date do not
    // enter the digest.
    EXPECT_EQ(login.Attribute("TRUST_CODE").AsString(),
              TNServerJob::TrustCode(XMLLoadRoot("<SESSIONPROVIDER action=\"login\"/>")));
    EXPECT_EQ(login.Attribute("zip_result").AsString(), "1");
    EXPECT_FALSE(login.HasAttribute("timeout")); // waiting runs add none
    EXPECT_TRUE(Server.Active());
    EXPECT_EQ(Server.SessionID(), 9000000000);

    Server.Close(true);
    TXMLNode logout = Transport->LastTask("SESSIONPROVIDER/logout");
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout.Attribute("SESSION_ID").AsString(), "9000000000");
    // The order matters: sessions are checked before login, the transport learns the number after
    // it, and BeforeClose precedes logout while the connection is still open. The check has no
    // script here, and its empty answer lets the login go on.
    EXPECT_EQ(Transport->Calls(),
              (Calls{"Connect Иванов 0", "ProcessJob SESSIONPROVIDER/check_sessions_count",
                     "ProcessJob SESSIONPROVIDER/login", "SetSessionID 9000000000", "BeforeClose",
                     "ProcessJob SESSIONPROVIDER/logout", "Disconnect"}));
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(Server.UserName(), "Иванов"); // the identity outlives the session
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginAttributes,
                         ::testing::Values(LoginCase{45356.0, "", "2024-03-05"},
                                           LoginCase{45356.5, "новый", "2024-03-05T12:00:00.000"}));

TEST(TrustCode, DigestOfNameAndIdentifyingAttributes) {
    // md5("SESSIONPROVIDERlogin"), and the six attributes in their order.
    EXPECT_EQ(TNServerJob::TrustCode(XMLLoadRoot("<SESSIONPROVIDER action=\"login\" x=\"1\"/>")),
              "7f8768d84a93eea5e3584d98f70cdf8e");
    // The attributes are written in reverse to show that their order in the XML is ignored. Values
    // are joined after the name as action, ID, VERSION, DOCUMENT_ID, DOCUMENTCLASS_ID, ref_name.
    // An element simply named "REFERENCEa2345r" therefore feeds the digest the same text.
    EXPECT_EQ(TNServerJob::TrustCode(
                  XMLLoadRoot("<REFERENCE ref_name=\"r\" DOCUMENTCLASS_ID=\"5\" DOCUMENT_ID=\"4\" "
                              "VERSION=\"3\" ID=\"2\" action=\"a\"/>")),
              TNServerJob::TrustCode(XMLLoadRoot("<REFERENCEa2345r/>")));
}

// What the server says about existing sessions, the user's reply, and whether a question and a
// session should follow.
struct SessionsCase {
    const char* Exists;
    const char* CanOverwrite;
    int32_t Answer; // of the confirmation, when asked
    bool Asked;
    bool LoggedIn;
};

class CheckSessions : public SessionFixture, public ::testing::WithParamInterface<SessionsCase> {};

TEST_P(CheckSessions, RefusalAndQuestion) {
    const SessionsCase& c = GetParam();
    Transport->Answer("SESSIONPROVIDER/check_sessions_count",
                      {{std::string("<R session_already_exists=\"") + c.Exists +
                        "\" can_overwrite_session=\"" + c.CanOverwrite + "\"/>"}});
    // Queued in every case; where no question is expected it just stays unused.
    Dialogs->MsgAnswers = {c.Answer};
    bool refused = false, aborted = false;
    // The two ways to fail differ: a refusal by the server's rule raises ENError with a message,
    // while the user's No raises EAbort.
    try {
        Login();
    } catch (const EAbort&) {
        aborted = true;
    } catch (const ENError& e) {
        refused = true;
        EXPECT_EQ(e.Msg(), "Для пользователя с логином 'user' уже существует открытая сессия. "
                           "Вход в систему невозможен.");
    }
    EXPECT_EQ(Server.Active(), c.LoggedIn);
    const bool asked = !Dialogs->Shown.empty();
    EXPECT_EQ(asked, c.Asked);
    if (asked) {
        EXPECT_EQ(Dialogs->Shown[0],
                  "confirm:Для пользователя с логином 'user' уже существует открытая сессия, "
                  "которая будет закрыта в случае создания новой. Продолжить с закрытием "
                  "старой сессии?");
    }
    // A stopped login must still close the connection it opened.
    if (!c.LoggedIn) {
        EXPECT_TRUE(refused || aborted);
        EXPECT_EQ(Transport->Calls().back(), "Disconnect");
    }
}

// With no other session there is no question. An existing one that cannot be overwritten is
// refused without asking, and one that can be leaves the decision to the user.
INSTANTIATE_TEST_SUITE_P(Cases, CheckSessions,
                         ::testing::Values(SessionsCase{"0", "0", mrOk, false, true},
                                           SessionsCase{"1", "0", mrOk, false, false},
                                           SessionsCase{"1", "1", mrYes, true, true},
                                           SessionsCase{"1", "1", mrNo, true, false}));

TEST_F(SessionFixture, CertificateLoginUsesTheFingerprintAndTheServersUserName) {
    Transport->Answer("SESSIONPROVIDER/check_sessions_count",
                      {{"<R session_already_exists=\"1\" can_overwrite_session=\"0\"/>"}});
    // The refusal comes from the session check, before any certificate login, yet the check and
    // verify tasks were sent and can be examined.
    EXPECT_THROW(Server.OpenCert("u", "k", "s", "SN1", "ISS", "FP", "BLOB", 0, 0), ENError);
    TXMLNode check = Transport->LastTask("SESSIONPROVIDER/check_sessions_count");
    // The name "u" is not sent: a certificate user is identified by the fingerprint.
    EXPECT_EQ(check.Attribute("LOGIN").AsString(), "");
    EXPECT_EQ(check.Attribute("CERTFINGERPRINT").AsString(), "FP");
    EXPECT_EQ(Transport->LastTask("PUBLIC/verify_cert").Attribute("cert").AsString(), "BLOB");

    // Replaces the refusing answer; missing attributes count as no existing session.
    Transport->Answer("SESSIONPROVIDER/check_sessions_count", {{"<R/>"}});
    Transport->Answer("SESSIONPROVIDER/crtlogin", {{"<R SESSION_ID=\"5\" USER_NAME=\"Петров\"/>"}});
    Server.OpenCert("u", "k", "s", "SN1", "ISS", "FP", "BLOB", 3, 0);
    // The name in the server's answer wins over the one passed to OpenCert.
    EXPECT_EQ(Server.UserName(), "Петров");
    TXMLNode crt = Transport->LastTask("SESSIONPROVIDER/crtlogin");
    EXPECT_EQ(crt.Attribute("CERTIFICATE").AsString(), "BLOB");
    // The login task carries the certificate itself, and the fingerprint belongs to the check
    // task.
    EXPECT_FALSE(crt.HasAttribute("CERTFINGERPRINT"));
}

TEST_F(SessionFixture, CloseWithoutRaiseLogsTheLogoutFailure) {
    const test::UserEnv home;
    InitLogDir();
    Login();
    Transport->Answer("SESSIONPROVIDER/logout", {TAnswer::Fail(-1, "logout broke")});
    // Without raise the logout failure is kept from the caller and goes to the log, which is read
    // below. The session still ends and the connection is closed.
    EXPECT_NO_THROW(Server.Close(false));
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(Transport->Calls().back(), "Disconnect");
    std::ifstream log(LogFilePath());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("NServer logout error: "), std::string::npos) << LogFilePath();
}

TEST_F(SessionFixture, CloseWithRaiseStillDisconnects) {
    Login();
    Transport->Answer("SESSIONPROVIDER/logout", {TAnswer::Fail(-1, "logout broke")});
    // With raise the caller sees the failure, but the cleanup is the same as in the quiet form.
    EXPECT_THROW(Server.Close(true), std::exception);
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(Transport->Calls().back(), "Disconnect");
}

TEST_F(SessionFixture, OpenNoBodyKeepsANobodySessionAndReplacesAnother) {
    Transport->Answer("SESSIONPROVIDER/login", {{"<R SESSION_ID=\"1\"/>"}});
    Server.Open("NoBody", "", 0, 0);
    const size_t before = Transport->Calls().size();
    Server.OpenNoBody();
    // An unchanged call count proves that the open session was kept. "NoBody" and "nobody" are the
    // same user, so letter case is ignored.
    EXPECT_EQ(Transport->Calls().size(), before);

    Server.Close(true);
    Login();
    // The open session belongs to "user", so it has to be replaced by a new login.
    Server.OpenNoBody();
    EXPECT_EQ(Server.UserName(), "nobody");
    TXMLNode login = Transport->LastTask("SESSIONPROVIDER/login");
    EXPECT_EQ(login.Attribute("PASSWORD").AsString(), PasswordHash(""));
    EXPECT_EQ(login.Attribute("CURDATE").AsString().size(), 10u); // a date without time
}

TEST_F(SessionFixture, StateRulesAndTheInteractiveLock) {
    // Has had no Init, so it shows the defaults: not interactive, both compressions on, no
    // connection mode.
    TNServer fresh;
    EXPECT_THROW(fresh.CheckInit(), Exception);
    EXPECT_FALSE(fresh.Interactive());
    EXPECT_TRUE(fresh.ClientCompression() && fresh.ServerCompression());
    EXPECT_EQ(fresh.ConnectionMode(), "");
    Login();
    // A second Open on an active session is an error; the first has to be closed.
    EXPECT_THROW(Server.Open("x", "", 0, 0), Exception);
    EXPECT_TRUE(Server.AcquireInteractive());
    // The lock has a single holder and does not nest, so it fails even for the caller that has it,
    // until EnableInteractive gives it back.
    EXPECT_FALSE(Server.AcquireInteractive());
    Server.EnableInteractive();
    EXPECT_TRUE(Server.AcquireInteractive());
    Server.EnableInteractive();
}

TEST_F(SessionFixture, BadSessionNumberFailsTheLoginDisconnected) {
    Transport->Answer("SESSIONPROVIDER/login", {{"<R SESSION_ID=\"abc\"/>"}});
    // The server accepted the login, but a session number that cannot be parsed must not leave a
    // half-open session.
    EXPECT_THROW(Server.Open("u", "", 0, 0), EConvertError);
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(Transport->Calls().back(), "Disconnect");
}

TEST_F(SessionFixture, JobStatusAsXmlEqualsTheArrayForm) {
    Transport->Job(3, 3, 10, "");
    TNServerJobStatus fromXml, fromArray;
    Server.GetJobStatus(3, fromXml);
    // Registered again to reset the poll count, so both forms describe the first poll: 10*1/4,
    // that is 2 of 10.
    Transport->Job(3, 3, 10, "");
    Transport->ArrayStatus = true;
    Server.GetJobStatus(3, fromArray);
    EXPECT_EQ(fromXml, fromArray);
    EXPECT_EQ(fromXml.globalWorkAmount, 10);
    EXPECT_EQ(fromXml.localTaskName, "local");
    EXPECT_FALSE(fromXml.Finished());
    // An empty status is 0 of 0 and counts as finished, and so does one that reports more done
    // than the total, 6 of 5.
    EXPECT_TRUE(TNServerJobStatus{}.Finished());
    EXPECT_TRUE((TNServerJobStatus{5, 6, "", 0, 0, ""}.Finished()));
}

// Settings to write and the outcome expected. An empty Interactive means the key is not written at
// all.
struct ModeCase {
    const char* Mode;
    const char* Transport;
    const char* Interactive;
    bool InteractiveFlag;
};

class ServerMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ServerMode, ChoosesTheRegisteredTransportAndReadsTheFlags) {
    const ModeCase& c = GetParam();
    std::string made;
    // Both factories are registered before Init, and each notes its own mode in made, which shows
    // the one that was chosen. The loop variable is captured by value so that each factory keeps
    // its own name.
    for (const char* mode : {"HTTP", "CORBA"})
        TNServer::RegisterTransport(mode, [&made, mode](const TMemIniFile*) {
            made = mode;
            return std::make_shared<TScriptTransport>();
        });
    TMemIniFile ini;
    ini.WriteString("SERVER", "ServerMode", c.Mode);
    // Tests the first character, so an empty string leaves the key out and the default applies.
    if (*c.Interactive)
        ini.WriteString("SERVER", "Interactive", c.Interactive);
    ini.WriteString("SERVER", "ServerCompression", "false");
    TNServer server;
    server.Init(&ini);
    EXPECT_EQ(made, c.Transport);
    EXPECT_EQ(server.Interactive(), c.InteractiveFlag);
    // Only the server side is switched off in the ini; the client side must keep its default.
    EXPECT_FALSE(server.ServerCompression());
    EXPECT_TRUE(server.ClientCompression());
    EXPECT_EQ(server.ConnectionMode(), "TEST");
}

// The mode is matched without regard to case, and an empty or unknown one falls back to CORBA. A
// missing Interactive key means true; "false", "0" and "no" all read as false.
INSTANTIATE_TEST_SUITE_P(Cases, ServerMode,
                         ::testing::Values(ModeCase{"http", "HTTP", "", true},
                                           ModeCase{"CORBA", "CORBA", "false", false},
                                           ModeCase{"", "CORBA", "0", false},
                                           ModeCase{"other", "CORBA", "no", false},
                                           ModeCase{"Http", "HTTP", "TRUE", true}));

TEST(ServerModeMissing, AnUnregisteredModeIsAClearError) {
    // Registers an empty factory, so the mode is known by name but nothing can be created for it.
    TNServer::RegisterTransport("HTTP", nullptr);
    TMemIniFile ini;
    ini.WriteString("SERVER", "ServerMode", "HTTP");
    TNServer server;
    try {
        server.Init(&ini);
        FAIL() << "no transport, no error";
    } catch (const Exception& e) {
        // The message must name the mode, and the failed Init must leave the server uninitialized.
        EXPECT_NE(e.Message.find("HTTP"), std::string::npos) << e.Message;
    }
    EXPECT_FALSE(server.Initialized());
}

} // namespace
} // namespace cu::test

namespace cu::test {
namespace {

// A client ini of plain lines chooses HTTP through the merged settings.
TEST(ServerModeFromClientIni, PlainLinesChooseHttp) {
    const auto dir = std::filesystem::temp_directory_path() / "cu-nserver-clientini";
    std::filesystem::create_directories(dir);
    const auto ini = dir / "Yul2Clnt.ini";
    std::ofstream(ini) << "ServerMode=HTTP\nURL=http://127.0.0.1:1/\nInteractive=false\n";
    // The path is shared by the whole process, so it is saved here and put back at the end.
    const std::string saved = ClientIniPath;
    ClientIniPath = ini.string();
    // Has to follow the change of path, here and after the restore, so that neither this test nor
    // a later one works with values from the other file.
    ResetClientIniParams();
    std::string made;
    TNServer::RegisterTransport("HTTP", [&](const TMemIniFile* file) {
        // Init gets no file, so the factory should see null and take the URL from the client
        // settings; "file" would reveal that one was passed.
        made = file ? "file" : GetClientIniValue("URL");
        return std::make_shared<TScriptTransport>();
    });
    TNServer server;
    // The cast selects the overload that takes an ini file, because Init also accepts a shared
    // transport pointer and a bare nullptr would fit both.
    server.Init(static_cast<const TMemIniFile*>(nullptr));
    EXPECT_EQ(made, "http://127.0.0.1:1/");
    EXPECT_FALSE(server.Interactive());
    ClientIniPath = saved;
    ResetClientIniParams();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace cu::test
