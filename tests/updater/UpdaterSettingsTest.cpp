/*
 * Tests the updater's settings object: its registry values, the description of resources and the
 * ini file used for the connection. The object lives in the global UpdaterParams, which Init
 * creates anew from the registry. Several other globals say where the registry root and the
 * client's ini file are, so the fixture swaps them for the length of a test and works in a
 * registry sandbox. The last test reaches the same settings through the updater's hooks.
 */
#include "updater/UpdaterSettings.h"
#include "lib/ProductVars.h"
#include "lib/XMLLookup.h"
#include "support/RegistrySandbox.h"
#include "updater/UpdaterHooks.h"

#include <gtest/gtest.h>

using namespace cu;
using cu::test::RegistrySandbox;

namespace {

struct UpdaterParamsFixture : ::testing::Test {
    RegistrySandbox box;
    // These initializers run before the constructor body, so they save the globals before it
    // changes them.
    std::string savedRoot = RegistryRoot, savedIni = ClientIniPath, savedExe = ClientExeName;
    UpdaterParamsFixture() {
        RegistryRoot = "\\Software\\Orvant\\ClientUpdater\\5.12\\";
        ClientExeName = "MainController.exe";
    }
    ~UpdaterParamsFixture() override {
        RegistryRoot = savedRoot;
        ClientIniPath = savedIni;
        ClientExeName = savedExe;
        // Dropped in the destructor body, which runs before the members are destroyed, so the
        // object never outlives the registry sandbox.
        UpdaterParams.reset();
    }
};

} // namespace

using UpdaterParamsTest = UpdaterParamsFixture;

TEST_F(UpdaterParamsTest, DefaultsLeaveAnEmptyKeyAndStoredValuesWin) {
    TUpdaterParams::Init();
    ASSERT_TRUE(UpdaterParams);
    EXPECT_EQ(UpdaterParams->_UpdateKind(), 3);
    EXPECT_EQ(UpdaterParams->ServerUpdateKind(), 1);
    EXPECT_EQ(UpdaterParams->CheckUpdate(), 1);
    EXPECT_EQ(UpdaterParams->Path(), "");
    EXPECT_EQ(UpdaterParams->ExPathes(), "");
    EXPECT_EQ(UpdaterParams->UpdateKind(), 3);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvant\\ClientUpdater\\5.12\\Updater", false));
    // Reading the defaults creates the key but writes no values. A value found there later was
    // therefore set on purpose.
    EXPECT_TRUE(reg.GetValueNames().empty());

    UpdaterParams->SetPath("\\\\server\\share");
    UpdaterParams->Set_UpdateKind(1);
    // The second Init replaces the object, so the values below can only have come from the
    // registry. Just the two that were set are stored; the others go on following the defaults.
    TUpdaterParams::Init();
    EXPECT_EQ(UpdaterParams->Path(), "\\\\server\\share");
    EXPECT_EQ(UpdaterParams->UpdateKind(), 1);
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Path", "UpdateKind"}));
}

TEST_F(UpdaterParamsTest, EffectiveUpdateKind) {
    // Only stored kind 3 gives way to the server, and only once the server's kind was taken: 3
    // with server kind 4 gives 4, while 2 with server kind 1 stays 2. Without the taken flag 3
    // stays 3.
    struct {
        int stored;
        bool fromServer;
        int serverKind;
        int effective;
    } cases[] = {{3, false, 1, 3}, {3, true, 1, 1}, {3, true, 4, 4},
                 {2, true, 1, 2},  {0, true, 1, 0}, {4, true, 2, 4}};
    TUpdaterParams params;
    params.Load();
    for (const auto& c : cases) {
        params.Set_UpdateKind(c.stored);
        params.SetServerUpdateKind(c.serverKind);
        params.SetTakedServer(c.fromServer);
        EXPECT_EQ(params.UpdateKind(), c.effective)
            << c.stored << " " << c.fromServer << " " << c.serverKind;
        // Working out the effective kind must not overwrite the stored one, or the server's choice
        // would become the workstation's own.
        EXPECT_EQ(params._UpdateKind(), c.stored);
    }
}

TEST_F(UpdaterParamsTest, BuiltInDescriptionAndRequiredNames) {
    const char* expected =
        "<RESOURCELIST CAPTION=\"Список ресурсов\">  <RESOURCE>    <RESOURCE NAME=\"INI\" "
        "CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\">      <ITEM>        <ITEM "
        "PATH=\"*.INI\"/>      </ITEM>    </RESOURCE>    <RESOURCE NAME=\"UPDATER\" "
        "CAPTION=\"Обновление клиентской части\" REQUIRED=\"1\">      <ITEM>        <ITEM "
        "PATH=\"UPDATER.EXE\"/>      </ITEM>    </RESOURCE>    <RESOURCE NAME=\"CLIENT\" "
        "CAPTION=\"Клиентское приложение\" REQUIRED=\"1\">      <ITEM>        <ITEM "
        "PATH=\"MAINCONTROLLER.EXE\"/>        <ITEM PATH=\"*.OCX\"/>        <ITEM "
        "PATH=\"KILLCACHE.BAT\"/>        <ITEM PATH=\"*.BPL\"/>      </ITEM>    </RESOURCE>  "
        "</RESOURCE> </RESOURCELIST>";
    TUpdaterParams params;
    // The object was neither loaded nor given a description, so this is the built-in text.
    EXPECT_EQ(params.ResData(), expected);
    TXMLNode root;
    params.GetResData(root);
    // With `true` only the required entries are returned; INI has REQUIRED="0" and is left out.
    EXPECT_EQ(TUpdaterParams::GetResNames(root, true),
              (std::vector<std::string>{"UPDATER", "CLIENT"}));

    // Only the exact value "1" counts as required, so " 1", "true" and a missing attribute do not.
    // The RESOURCE element is found in any letter case, and its children may have any element
    // name.
    struct {
        const char* xml;
        std::vector<std::string> names;
    } cases[] = {
        {"<R><RESOURCE><RESOURCE NAME=\"A\" REQUIRED=\" 1\"/>"
         "<RESOURCE NAME=\"B\" REQUIRED=\"true\"/><RESOURCE NAME=\"C\"/></RESOURCE></R>",
         {}},
        {"<R><resource><X NAME=\"A\" REQUIRED=\"1\"/></resource></R>", {"A"}},
        {"<R><ITEM/></R>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUpdaterParams::GetResNames(XMLLoadRoot(c.xml), true), c.names) << c.xml;
    try {
        // A required entry without a name raises an error instead of being skipped, since the
        // update could not ask for it.
        TUpdaterParams::GetResNames(XMLLoadRoot("<R><RESOURCE><C REQUIRED=\"1\"/></RESOURCE></R>"),
                                    true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "XMLPr: XML node \"C\" has no attribute \"NAME\"");
    }
    // Setting the text does not check it; the error comes when it is parsed.
    params.SetResData("no xml here");
    EXPECT_THROW(params.GetResData(root), Exception);
}

TEST_F(UpdaterParamsTest, ConnectionIniLiesOverTheClientIniInMemory) {
    ClientIniPath = (box.Dir / "Yul2Clnt.ini").string();
    const std::string client = "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=http://app/\r\n"
                               "ProxyEnable=0\r\n";
    RegistrySandbox::WriteBytes(ClientIniPath, client);
    TUpdaterParams params;
    // With no connection settings the result is simply the client's ini file.
    EXPECT_EQ(params.CreateConnectionIniFile()->GetText(), TMemIniFile(ClientIniPath).GetText());

    // Sections and keys match whatever their letter case, so [http] url replaces the client's URL
    // instead of adding a second section. Keys the overlay does not name, such as ProxyEnable,
    // still show through, and new sections go to the end.
    params.SetConnectionIni("[http]\r\nurl=http://update/\r\n[COMMON]\r\nLibPath=x\r\n");
    auto ini = params.CreateConnectionIniFile();
    EXPECT_EQ(ini->ReadString("HTTP", "URL"), "http://update/");
    EXPECT_EQ(ini->ReadString("HTTP", "ProxyEnable"), "0");
    EXPECT_EQ(ini->ReadString("Common", "LibPath"), "x");
    EXPECT_EQ(ini->ReadSections(), (std::vector<std::string>{"SERVER", "HTTP", "COMMON"}));
    // The merge happens in memory only; the client's file keeps its bytes.
    EXPECT_EQ(RegistrySandbox::ReadBytes(ClientIniPath), client);
}

TEST_F(UpdaterParamsTest, RunSequenceStoresTheUpdateKindInTheRegistry) {
    TUpdaterHooks hooks;
    // The hooks are installed before the settings exist, so they have to look up UpdaterParams at
    // each call and cope with its absence.
    InstallUpdaterParamsPart(hooks);
    EXPECT_EQ(hooks.UpdateKind(), 0); // no parameters yet: the server decides
    TUpdaterParams::Init();
    UpdaterParams->SetPath("/srv/share");
    hooks.StoreUpdateKind(1);
    EXPECT_EQ(hooks.UpdateKind(), 1);
    EXPECT_EQ(hooks.SharePath(), "/srv/share");
    // Read back through a separate registry object, which shows that the kind was written out and
    // not just kept in memory.
    TKsRegistry reg;
    reg.SetRootSection(RegistryRoot);
    reg.SetSection("Updater");
    EXPECT_EQ(reg.ReadInteger("UpdateKind"), 1);
}
