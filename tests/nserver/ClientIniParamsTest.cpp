/*
 * Checks how the client's ini file becomes one sorted list of Name=Value lines that are looked up
 * without regard to case. The path and the parsed list are global state, and the list is loaded by
 * the first lookup after a reset. Each test therefore sets the path, writes the file and resets
 * before it asks for a value. The fixture puts the path back and resets again at the end.
 */
#include "nserver/ClientIniParams.h"
#include "lib/ProductVars.h"
#include "platform/Utf16.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

using namespace cu;
using cu::test::RegistrySandbox;

namespace {

struct ClientIniFixture : ::testing::Test {
    RegistrySandbox box;
    // Taken before any test changes the global path, so the destructor can restore it.
    std::string savedPath = ClientIniPath;
    ClientIniFixture() { ResetClientIniParams(); }
    ~ClientIniFixture() override {
        ClientIniPath = savedPath;
        ResetClientIniParams();
    }
    // The reset has to accompany the new text: without it a lookup would go on answering from the
    // list loaded earlier.
    void Use(const std::string& text) {
        ClientIniPath = (box.Dir / "Yul2Clnt.ini").string();
        RegistrySandbox::WriteBytes(ClientIniPath, text);
        ResetClientIniParams();
    }
};

} // namespace

using ClientIniParamsTest = ClientIniFixture;

// ServerMode picks the one transport section that joins COMMON and SERVER. With "http" the [HTTP]
// lines are merged and Server from [CORBA] stays empty.
TEST_F(ClientIniParamsTest, MergesCommonServerAndTheModeSection) {
    struct {
        const char* ini;
        std::vector<std::pair<const char*, const char*>> lookups;
    } cases[] = {
        {"[COMMON]\r\nLibPath=lib\r\n[SERVER]\r\nServerMode=http\r\nInteractive=false\r\n"
         "[HTTP]\r\nURL=http://host/app\r\n[CORBA]\r\nServer=corba:2001\r\n",
         {{"url", "http://host/app"},
          {"LIBPATH", "lib"},
          {"Interactive", "false"},
          {"ServerMode", "http"},
          {"Server", ""}}},
        // No mode but a CORBA section: the mode is inferred and recorded.
        {"[COMMON]\r\nA=1\r\n[CORBA]\r\nServer=host:2001\r\n[HTTP]\r\nURL=x\r\n",
         {{"ServerMode", "CORBA"}, {"Server", "host:2001"}, {"URL", ""}, {"a", "1"}}},
        {"[SERVER]\r\nServerMode=\r\n[CORBA]\r\nServer=h\r\n",
         {{"ServerMode", "CORBA"}, {"Server", "h"}}},
        // Neither mode nor CORBA section: only COMMON and SERVER.
        {"[SERVER]\r\nClientCompression=TRUE\r\n[HTTP]\r\nURL=x\r\n",
         {{"ServerMode", ""}, {"URL", ""}, {"ClientCompression", "TRUE"}}},
        // A name in two sections: the line that sorts first wins.
        {"[COMMON]\r\nKey=z\r\n[SERVER]\r\nKey=a\r\n", {{"key", "a"}}},
        // A file without sections is a plain list of lines.
        {"ServerMode=HTTP\r\nURL=http://10.0.0.1:8080/app\r\n",
         {{"URL", "http://10.0.0.1:8080/app"}, {"servermode", "HTTP"}}},
    };
    for (const auto& c : cases) {
        Use(c.ini);
        for (const auto& [name, value] : c.lookups)
            EXPECT_EQ(GetClientIniValue(name), value) << c.ini << " / " << name;
    }
    // Without sections, saved by a Windows editor in UTF-16.
    Use("\xFF\xFE" + Utf8ToUtf16LE("LibPath=Библиотеки\r\nURL=u\r\n"));
    EXPECT_EQ(GetClientIniValue("libpath"), "Библиотеки");
    // Here "A=1" and "a=1" differ only in case and leave one line, the rest comes out sorted, and
    // an empty [CORBA] section is enough to infer the mode.
    Use("[COMMON]\r\nB=2\r\nA=1\r\n[SERVER]\r\na=1\r\n[CORBA]\r\n");
    EXPECT_EQ(ClientIniParams(), (std::vector<std::string>{"A=1", "B=2", "ServerMode=CORBA"}));
}

TEST_F(ClientIniParamsTest, IsReadOnceAndAMissingFileFailsOnlyTheFirstLookup) {
    Use("[SERVER]\r\nServerMode=HTTP\r\n");
    EXPECT_EQ(GetClientIniValue("ServerMode"), "HTTP");
    // The file changes without a reset, so the old value must still be answered.
    RegistrySandbox::WriteBytes(ClientIniPath, "[SERVER]\r\nServerMode=CORBA\r\n");
    EXPECT_EQ(GetClientIniValue("ServerMode"), "HTTP");

    ClientIniPath = (box.Dir / "absent.ini").string();
    ResetClientIniParams();
    // The failed load counts as done: the first lookup throws, the second finds an empty list and
    // returns "".
    EXPECT_THROW(GetClientIniValue("ServerMode"), Exception);
    EXPECT_EQ(GetClientIniValue("ServerMode"), "");

    // An empty path means no file at all, which is not an error even for the first lookup.
    ClientIniPath.clear();
    ResetClientIniParams();
    EXPECT_EQ(GetClientIniValue("ServerMode"), "");
}
