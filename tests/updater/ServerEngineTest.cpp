// The server engine in this process, against the real update-server.
#include "TestEnv.h"
#include "lib/Checksums.h"
#include "lib/MemIniFile.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerException.h"
#include "nserver/Session.h"
#include "platform/RegistryStore.h"
#include "server/ServerProcess.h"
#include "transport/HTTPConnection.h"
#include "updater/FileInventory.h"
#include "updater/UpdateFromServer.h"
#include "updater/UpdateTransaction.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace cu;

// The backslash is the only separator, and a single leading one is allowed. Drive letters, host
// names, "." and ".." parts, forward slashes and empty or trailing parts are refused. So are names
// ending in .~new or .~del in any letter case, which would collide with the updater's own working
// files; "a.~newer" passes because the whole suffix must match.
TEST(ServerEngine, NamesLeadingOutsideTheProgramFolderAreRefused) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"a.dll", true},
        {"\\a.dll", true},
        {"docs\\Справка.txt", true},
        {"..\\a.dll", false},
        {"docs\\..\\..\\a", false},
        {"\\\\host\\share\\a", false},
        {"C:\\a.dll", false},
        {"/etc/passwd", false},
        {"docs/a.txt", false},
        {"", false},
        {"\\", false},
        {"docs\\.\\a", false},
        {"docs\\", false},
        {"a.dll\\", false},
        {"a.dll.~new", false},
        {"docs\\A.DLL.~DEL", false},
        {"a.~newer", true},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_NO_THROW(CheckServerFileName(c.name)) << c.name;
        else
            EXPECT_THROW(CheckServerFileName(c.name), ENError) << c.name;
    }
}

// Matching ignores letter case and a leading backslash. A mask covers its own folder only: "*.DLL"
// does not take "sub\a.dll", and "docs\sub\y" is selected only through its own mask. "*.*" also
// takes names without a dot, such as "y".
TEST(ServerEngine, DeletableKeysAreThoseTheMasksSelect) {
    const std::vector<std::string> masks{"MAINCONTROLLER.EXE", "*.DLL", "DOCS\\*.*",
                                         "DOCS\\SUB\\*.*"};
    const std::pair<const char*, bool> cases[] = {
        {"\\maincontroller.exe", true}, {"a.dll", true},       {"Справка.DLL", true},
        {"notes.txt", false},           {"docs\\x.txt", true}, {"docs\\sub\\y", true},
        {"docs\\other\\y", false},      {"sub\\a.dll", false}, {"docs", false},
    };
    for (const auto& [key, selected] : cases)
        EXPECT_EQ(KeyMatchesMasks(key, masks), selected) << key;
    // No masks select nothing, so an empty list makes no file deletable.
    EXPECT_FALSE(KeyMatchesMasks("a.dll", {}));
}

// A server that writes the library's name with a leading "\" gets it
// installed beside the running one as _SERVINTF.DLL; the request carries the
// name as the server wrote it.
TEST(ServerEngine, InterfaceLibraryIsStagedUnderItsOwnName) {
    test::UserEnv env;
    test::ScopedEnv registry(kRegistryDirVariable, env.Dir() / "registry");
    const fs::path release = env.Dir() / "release", prog = env.Dir() / "prog";
    fs::create_directories(release);
    fs::create_directories(prog);
    const std::string library(150000, 'L');
    std::ofstream(release / "servintf.dll", std::ios::binary) << library;
    // Different bytes from the release, so the checks at the end can tell which copy is which.
    std::ofstream(prog / "servintf.dll", std::ios::binary) << "running library";
    test::TServerProcess server({"--release", release.string()});
    ASSERT_FALSE(server.Url.empty());

    // The ini text below selects HTTP, so the transport is registered before Init reads it.
    RegisterHttpTransport();
    TMemIniFile ini;
    ini.SetText("[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=" + server.Url + "\n");
    DefaultServer().Init(&ini);
    DefaultServer().OpenNoBody();
    {
        // The inner block ends the engine's life before Done closes the session it works through.
        TUpdateFromServer engine(prog.string(), XMLLoadRoot("<RESOURCELIST/>"), {});
        // The transaction instance is created before the download and freed only after the commit.
        TUpdaterTransaction::GlobalInitInstance();
        engine.DownloadFile("\\SERVINTF.DLL", FileCRC32(release / "servintf.dll"));
        // Until the commit the new bytes exist only under the staged name; the commit then gives
        // the file its final name, and the last check finds no staged copy left.
        EXPECT_TRUE(fs::exists(prog / "_SERVINTF.DLL.~new"));
        TUpdaterTransaction::GlobalCommitChanges();
        TUpdaterTransaction::GlobalFreeInstance();
    }
    DefaultServer().Done();
    EXPECT_EQ(test::ReadFile(prog / "_SERVINTF.DLL"), library);
    EXPECT_EQ(test::ReadFile(prog / "servintf.dll"), "running library");
    EXPECT_FALSE(fs::exists(prog / "_SERVINTF.DLL.~new"));
}
