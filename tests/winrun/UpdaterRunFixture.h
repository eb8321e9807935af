#pragma once

// What the end-to-end runs of updater.exe share: the release and the older
// program folder, and a fixture that starts the updater as the client does
// and reads what came of it. scripts/test-windows starts the servers over
// one release folder and names them in the environment; the tests write
// that folder.

#include "TestEnv.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/UserFolders.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace cu::winrun {

namespace fs = std::filesystem;
using namespace cu::test;

// Generous: a run under Wine on a loaded machine takes seconds; the bound
// only keeps a stuck run from stopping the whole suite.
inline constexpr int RunBoundMs = 90000;

struct TServers {
    fs::path Release;
    // StrictUrl: the same release from a server that announces no sizes and
    // refuses offsets past a file's end.
    std::string Url, CorruptUrl, StrictUrl;
};

inline std::optional<TServers> ServersFromEnvironment() {
    const auto release = GetEnvironmentValue("CU_TEST_E2E_RELEASE");
    const auto url = GetEnvironmentValue("CU_TEST_E2E_URL");
    const auto corrupt = GetEnvironmentValue("CU_TEST_E2E_CORRUPT_URL");
    const auto strict = GetEnvironmentValue("CU_TEST_E2E_STRICT_URL");
    if (!release || !url || !corrupt || !strict)
        return std::nullopt;
    return TServers{fs::path(*release), *url, *corrupt, *strict};
}

inline std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + seed * 13 + i / 977) % 26);
    return s;
}

inline void Put(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

using TFolder = std::map<std::string, std::string>; // relative path -> bytes

// Size and hash of each file: what a failed comparison prints stays short.
inline std::map<std::string, std::string> Digest(const TFolder& files) {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files)
        out[name] = std::to_string(bytes.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>{}(bytes));
    return out;
}

// Every file of the folder; without the downloads a failed run keeps staged
// (name + ".~new") for the next run to resume, when `staged` is false.
inline std::map<std::string, std::string> Snapshot(const fs::path& root, bool staged = true) {
    TFolder files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).generic_string();
        if (e.is_regular_file() && (staged || !name.ends_with(".~new")))
            files[name] = ReadFile(e.path());
    }
    return Digest(files);
}

inline void PutAll(const fs::path& root, const TFolder& files) {
    for (const auto& [name, bytes] : files)
        Put(root / name, bytes);
}

// The release: a new client program (the stand-in with bytes of its own
// appended, which Windows ignores), a library in three parts, a new control
// and one that the program folder already has.
inline TFolder ReleaseFiles() {
    return {{"MainController.exe", ReadFile(Tool("client_stand_in")) + "release 2"},
            {"big.bpl", Bytes(250000, 2)},
            {"new.ocx", "новый элемент"},
            {"same.ocx", "unchanged"}};
}

// An older program folder: the client, the updater, the connection settings,
// an outdated library, one the release dropped and a file outside the masks.
inline TFolder OlderProgramFiles() {
    return {{"MainController.exe", ReadFile(Tool("client_stand_in"))},
            {"updater.exe", ReadFile(CU_UPDATER_EXE)},
            {"big.bpl", Bytes(1000, 5)},
            {"old.bpl", "removed in the new release"},
            {"same.ocx", "unchanged"},
            {"notes.txt", "not a program file"}};
}

// The working folder of this process for the life of the object.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const fs::path& p) : FOld(fs::current_path()) {
        fs::current_path(p);
    }
    ~ScopedCurrentFolder() {
        std::error_code ec;
        fs::current_path(FOld, ec);
    }

private:
    fs::path FOld;
};

// "key=value" lines of a record the stand-in client wrote.
inline std::vector<std::pair<std::string, std::string>> RecordLines(const fs::path& file) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    return lines;
}

struct TRestart {
    std::string Cwd;
    std::vector<std::string> Args;
};

class UpdaterRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto servers = ServersFromEnvironment();
        if (!servers)
            GTEST_SKIP() << "the update-server is not running: run these tests through "
                            "scripts/test-windows, which starts it";
        Servers = *servers;
        for (const auto& e : fs::directory_iterator(Servers.Release))
            fs::remove_all(e.path());
        PutAll(Servers.Release, ReleaseFiles());
        PutAll(Prog, OlderProgramFiles());
        fs::create_directories(RecordDir);
        RegName = "e2e-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++Runs);
    }

    void TearDown() override {
        // The run's own key, named by /REGNAME, and what signed releases
        // left: nothing else of the user's.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, Widen(RegistryKey()).c_str());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Orvant\\ClientUpdater\\Updater\\Release");
    }

    std::string RegistryKey() const { return "Software\\Orvant\\ClientUpdater\\1.0_" + RegName; }

    void PointClientAt(const std::string& url, const std::string& httpLib,
                       const std::string& caFile = {}) {
        std::string ini = "[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=" + url + "\r\n";
        if (!httpLib.empty())
            ini += "HttpLib=" + httpLib + "\r\n";
        if (!caFile.empty())
            ini += "CAFile=" + caFile + "\r\n";
        Put(Prog / "Yul2Clnt.ini", ini);
    }

    // Starts the client from its program folder with `switches`, as a user
    // would; the client starts the updater and ends. Waits for the updater
    // to end and, unless `restarts` is false, the client to be started
    // again, and returns how it was.
    TRestart RunAsTheClientDoes(const std::string& switches, bool restarts = true) {
        ScopedEnv record("CU_CLIENT_RECORD", RecordDir.string());
        const size_t logBefore = Log().size();
        {
            ScopedCurrentFolder cwd(Prog);
            const int client = StartProcess((Prog / "MainController.exe").string(), switches);
            EXPECT_NE(client, 0) << "the client did not start: system error " << ::GetLastError();
            EXPECT_EQ(WaitForChild(client), 0) << "the client could not start the updater";
            ClientPid = client;
        }
        int updater = 0;
        for (const auto& [key, value] : RecordLines(RecordDir / "launched.txt"))
            if (key == "updater")
                updater = std::stoi(value);
        EXPECT_NE(updater, 0);
        if (auto handle = ProcessHandle::Open(updater)) {
            if (handle->Wait(RunBoundMs) != ProcessHandle::WaitResult::Ended) {
                // Most likely a dialog waits for a click; the log tells why.
                RunLog = Log().substr(logBefore);
                ADD_FAILURE() << "the updater did not end; its log:\n" << RunLog;
                win::THandle h(::OpenProcess(PROCESS_TERMINATE, FALSE, updater));
                ::TerminateProcess(h.Get(), 1);
                handle->Wait(RunBoundMs);
                return {};
            }
        }
        RunLog = Log().substr(logBefore);
        if (!restarts)
            return {};
        // The updater starts the client before it ends; the client records
        // on its own time.
        // The record is renamed into place whole, but under Wine a read
        // that meets the rename may find it empty: read until it is there.
        const fs::path restarted = RecordDir / "restarted.txt";
        auto lines = RecordLines(restarted);
        for (int waited = 0; waited < RunBoundMs; waited += 20) {
            if (std::any_of(lines.begin(), lines.end(),
                            [](const auto& line) { return line.first == "pid"; }))
                break;
            SleepMs(20);
            lines = RecordLines(restarted);
        }
        TRestart r;
        int restartedPid = 0;
        for (const auto& [key, value] : lines) {
            if (key == "pid")
                restartedPid = std::stoi(value);
            else if (key == "cwd")
                r.Cwd = value;
            else
                r.Args.push_back(value);
        }
        EXPECT_TRUE(fs::exists(restarted)) << "the client was not started again; the log:\n"
                                           << RunLog;
        // Its program file is free again before the test touches the folder.
        if (auto handle = ProcessHandle::Open(restartedPid))
            handle->Wait(RunBoundMs);
        return r;
    }

    static std::string Log() {
        return ReadFile(UserDataDir() / "ClientUpdater" / "ClientLog" / "YulBoot.log");
    }

    // What Wine's own registry tool shows of the run's key.
    std::string RegQuery() const {
        const fs::path out = Dir.Path() / "reg.txt";
        const int pid =
            StartProcess("C:\\windows\\system32\\cmd.exe", "/c reg query \"HKCU\\" + RegistryKey() +
                                                               "\" /s > \"" + out.string() + "\"");
        EXPECT_EQ(WaitForChild(pid), 0);
        return ReadFile(out);
    }

    // The update kind of the command line is kept for the next run, where
    // Wine's own registry tool sees it.
    void ExpectStoredUpdateKind(int kind) const {
        const std::string reg = RegQuery();
        EXPECT_NE(reg.find("HKEY_CURRENT_USER\\" + RegistryKey() + "\\Updater"), std::string::npos)
            << reg;
        EXPECT_NE(reg.find("UpdateKind    REG_DWORD    0x" + std::to_string(kind)),
                  std::string::npos)
            << reg;
    }

    void ExpectUpToDate() const {
        TFolder expected = ReleaseFiles();
        for (const char* kept : {"updater.exe", "notes.txt", "Yul2Clnt.ini"})
            expected[kept] = ReadFile(Prog / kept);
        EXPECT_EQ(Snapshot(Prog), Digest(expected)) << RunLog;
    }

    void ExpectRestarted(const TRestart& r, const std::vector<std::string>& switches) const {
        std::vector<std::string> args = switches;
        args.push_back("/ROOTPROCESS:" + std::to_string(ClientPid));
        args.push_back("/AFTERUPDATE");
        EXPECT_EQ(r.Args, args);
        EXPECT_TRUE(fs::equivalent(PathOf(r.Cwd), Prog)) << r.Cwd;
    }

    // An unattended run whose messages go to the (absent) terminal, so a
    // failure stops at no dialog.
    std::vector<std::string> TextRunSwitches() const {
        return {"--text", "/UPDATEKIND:0", "/REGNAME:" + RegName};
    }

    // A run that must leave the program folder as it was (what it staged
    // aside); `restarts`: whether the client is started again all the same.
    TRestart RunLeavingTheFolderAsItWas(const std::vector<std::string>& switches,
                                        bool restarts = false) {
        const auto before = Snapshot(Prog, false);
        const TRestart r = RunAsTheClientDoes(Switches(switches), restarts);
        EXPECT_EQ(Snapshot(Prog, false), before) << RunLog;
        return r;
    }

    std::string Switches(const std::vector<std::string>& args) const {
        std::string line;
        for (const std::string& a : args)
            line += (line.empty() ? "" : " ") + QuoteArgument(a);
        return line;
    }

    TServers Servers;
    test::TempDir Dir;
    fs::path Prog = Dir.Path() / "prog";
    fs::path RecordDir = Dir.Path() / "record";
    std::string RegName;
    int ClientPid = 0;
    std::string RunLog;
    static inline int Runs = 0;
};

} // namespace cu::winrun
