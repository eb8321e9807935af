#pragma once
// A workstation's program folder, a release folder and the real updater run
// unattended against the real update-server over loopback.

#include "TestEnv.h"
#include "lib/Base64.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/RegistryStore.h"
#include "server/ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace cu::test {

namespace fs = std::filesystem;

inline const char* const Resources =
    "<RESOURCELIST><RESOURCE>"
    "<RESOURCE NAME=\"UPDATER\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"UPDATER\"/></ITEM></RESOURCE>"
    "<RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM>"
    "<ITEM PATH=\"MAINCONTROLLER.EXE\"/><ITEM PATH=\"*.DLL\"/><ITEM PATH=\"*.BPL\"/>"
    "<ITEM PATH=\"DOCS\\*.*\"/><ITEM PATH=\"DOCS\\SUB\\*.*\"/>"
    "</ITEM></RESOURCE></RESOURCE></RESOURCELIST>";

inline const char* const Controller =
    "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/started.txt\"\n";

inline std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Printable, so a failed comparison stays readable.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + seed * 13 + i / 977) % 26);
    return s;
}

inline void Put(const fs::path& p, const std::string& content, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    fs::permissions(p, mode);
}

// Servers differ in what they answer past a file's end and in whether they
// announce sizes: our own server as it is, and playing one written from the
// protocol alone (an error answer for an offset past the end, no sizes, a
// file ending on a part boundary closed by one more empty part).
struct TServerMode {
    const char* Name;
    std::vector<std::string> Args;
};
inline const TServerMode ServerModes[] = {
    {"Lenient", {}},
    {"Strict", {"--strict-offsets", "--max-part", "150000"}},
    {"StrictEmptyLastPart", {"--strict-offsets", "--empty-last-part"}},
    {"StrictSizeless", {"--strict-offsets", "--no-file-size"}},
    {"StrictSizelessEmptyLastPart", {"--strict-offsets", "--no-file-size", "--empty-last-part"}},
};
// A release folder, an older program folder with the updater in it, and the
// per-user state of one workstation.
class ServerUpdateRun : public ::testing::Test {
protected:
    ServerUpdateRun()
        : FRegistry(kRegistryDirVariable, FEnv.Dir() / "registry"), Release(FEnv.Dir() / "release"),
          Prog(FEnv.Dir() / "prog") {
        Put(fs::path(FEnv.Dir() / "resources.xml"), Resources);
        Put(Release / "MainController.exe", std::string(Controller) + "# v2\n", fs::perms(0755));
        Put(Release / "servintf.dll", Bytes(3000, 1));
        Put(Release / "big.bpl", Bytes(200000, 2));
        Put(Release / "docs/Справка.txt", "новая справка");
        Put(Release / "docs/sub/deep.dll", Bytes(10, 3));

        Put(Prog / "MainController.exe", std::string(Controller) + "# v1\n", fs::perms(0755));
        Put(Prog / "servintf.dll", Bytes(2000, 4));
        Put(Prog / "big.bpl", Bytes(1000, 5));
        Put(Prog / "old.bpl", "removed in the new release");
        Put(Prog / "notes.txt", "not a program file");
        std::error_code ec;
        fs::create_hard_link(CU_UPDATER_EXE, Prog / "updater", ec);
        if (ec)
            fs::copy_file(CU_UPDATER_EXE, Prog / "updater");
    }

    std::unique_ptr<TServerProcess> StartServer(const fs::path& release,
                                                std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--release", release.string(), "--resources",
                                      FEnv.Dir() / "resources.xml"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), ServerMode.begin(), ServerMode.end());
        auto server = std::make_unique<TServerProcess>(args);
        EXPECT_FALSE(server->Url.empty());
        return server;
    }

    void PointClientAt(const std::string& url, const std::string& httpLines = "") {
        Put(Prog / "Yul2Clnt.ini",
            "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=" + url + "\r\n" + httpLines);
    }

    // The same server reached through the server-interface library: the
    // plug-in built by the tests' build stands in the program folder and the
    // corbaloc host names the server.
    void PointClientAtOrb(const std::string& url) {
        fs::copy_file(fs::path(CU_BINARY_DIR) / "plugins/servintf.dll", Prog / "servintf.dll",
                      fs::copy_options::overwrite_existing);
        const std::string host = url.substr(url.find("://") + 3);
        Put(Prog / "Yul2Clnt.ini", "[SERVER]\r\nServerMode=CORBA\r\n[CORBA]\r\nServer=" +
                                       host.substr(0, host.size() - 1) + "\r\n");
    }

    // Runs the updater unattended as the client starts it, through `runAs`
    // when given; its exit code.
    int RunUpdater(const std::string& extraEnv = "", const std::string& runAs = "",
                   const std::string& kind = "/UPDATEKIND:0") {
        const std::string script =
            extraEnv + " exec " + runAs + " \"$0\" --text /UPDATEMODE " + kind + " >\"$1\" 2>&1";
        const int pid = StartProcess("/bin/sh", "-c " + QuoteArgument(script) + " " +
                                                    QuoteArgument((Prog / "updater").string()) +
                                                    " " + QuoteArgument(FEnv.Dir() / "out.txt"));
        return pid > 0 ? WaitForChild(pid) : -1;
    }

    std::string Log() const {
        return ReadFile(FEnv.Dir() / "data/ClientUpdater/ClientLog/YulBoot.log");
    }

    void ExpectUpdated() const {
        for (const char* f :
             {"MainController.exe", "big.bpl", "docs/Справка.txt", "docs/sub/deep.dll"})
            EXPECT_EQ(ReadFile(Prog / f), ReadFile(Release / f)) << f;
        // The running library stays; the new one is installed beside it.
        EXPECT_EQ(ReadFile(Prog / "_SERVINTF.DLL"), ReadFile(Release / "servintf.dll"));
        EXPECT_FALSE(fs::exists(Prog / "old.bpl"));
        EXPECT_EQ(ReadFile(Prog / "notes.txt"), "not a program file");
        ExpectNoLeftovers();
    }

    void ExpectNoLeftovers() const {
        for (const auto& e : fs::recursive_directory_iterator(Prog)) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".~new") || name.ends_with(".~del")) << e.path();
        }
    }

    // The restarted client writes its line on its own time: wait for it.
    std::string Started() const {
        // The client's shell creates the file before it writes the line: wait
        // for the whole line.
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text = ReadFile(Prog / "started.txt");
            if (!text.empty() && text.back() == '\n')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fs::remove(Prog / "started.txt");
        return text;
    }

    UserEnv FEnv;
    ScopedEnv FRegistry;
    fs::path Release, Prog;
    std::vector<std::string> ServerMode; // switches every server of the test gets
};

enum class ERoad { PooledHTTP, SystemHTTP, ORB };
inline const char* const RoadNames[] = {"PooledHTTP", "SystemHTTP", "ORB"};

inline void PrintTo(const TServerMode& mode, std::ostream* out) {
    *out << mode.Name;
}
inline void PrintTo(ERoad road, std::ostream* out) {
    *out << RoadNames[int(road)];
}

} // namespace cu::test
