/*
 * Checks the log writer against real folders: where lines land, how they are laid out, and what
 * happens when nothing can be written. The writer is steered by the process-wide ProductDir,
 * LogSuffix and LogDir, so tests set these up first, write, and read the file back. A line that
 * cannot be written is dropped without an exception, while a missing per-user folder is raised.
 */
#include "lib/Log.h"
#include "TestEnv.h"
#include "lib/ProductVars.h"
#include "nserver/ServerException.h"

#include <gtest/gtest.h>
#include <regex>

using namespace cu;
namespace fs = std::filesystem;

namespace {

// A fresh per-user environment with this program's log folder made.
struct LogEnv {
    // Constructed before the constructor body runs, so InitLogDir already sees this environment
    // and makes its folder there.
    test::UserEnv env;
    LogEnv() {
        ProductDir = "ClientUpdater";
        LogSuffix.clear();
        InitLogDir();
    }
    ~LogEnv() { LogSuffix.clear(); }
    fs::path Dir() const { return env.Dir().Path() / "data" / "ClientUpdater" / "ClientLog"; }
};

} // namespace

TEST(Log, FolderAndFileNameFollowPrefixAtEachLine) {
    LogEnv log;
    EXPECT_EQ(LogDir, log.Dir().string() + "/");
    EXPECT_TRUE(fs::is_directory(log.Dir()));

    const struct {
        const char* suffix;
        // The empty suffix comes back in the third case, so a file name fixed at the first write
        // would fail here.
        const char* file;
    } cases[] = {{"", "YulBoot.log"}, {"ABC", "YulBoot_ABC.log"}, {"", "YulBoot.log"}};
    for (const auto& c : cases) {
        LogSuffix = c.suffix;
        WriteLog(std::string("line for ") + c.file);
    }
    const std::string plain = test::ReadFile(log.Dir() / "YulBoot.log");
    const std::string prefixed = test::ReadFile(log.Dir() / "YulBoot_ABC.log");
    EXPECT_NE(plain.find("line for YulBoot.log\r\n"), std::string::npos);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 2); // appended, not replaced
    EXPECT_NE(prefixed.find("line for YulBoot_ABC.log\r\n"), std::string::npos);
    EXPECT_EQ(std::count(prefixed.begin(), prefixed.end(), '\n'), 1);
}

TEST(Log, LineFormatAndRewrite) {
    LogEnv log;
    WriteLog("first");
    WriteLog("Обновление\nвторая строка");
    const std::string text = test::ReadFile(log.Dir() / "YulBoot.log");
    // An entry ends in CR LF, but a line break inside the message stays a bare LF. regex_match
    // must cover the whole text, so a stray extra line fails too.
    const std::regex line(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d first\r\n)"
                          R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d Обновление\nвторая строка\r\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;

    WriteLog("only", true);
    const std::string after = test::ReadFile(log.Dir() / "YulBoot.log");
    // Matching the whole file proves that the two earlier entries are gone.
    EXPECT_TRUE(std::regex_match(after, std::regex(R"(\S+ \S+ only\r\n)"))) << after;
}

TEST(Log, DeletedFolderDropsLinesSilently) {
    LogEnv log;
    // The folder goes after InitLogDir has made it, and WriteLog must not make it again.
    fs::remove_all(log.Dir());
    EXPECT_NO_THROW(WriteLog("lost"));
    EXPECT_NO_THROW(WriteLog("lost too", true));
    EXPECT_FALSE(fs::exists(log.Dir()));
}

TEST(Log, UnusableLogFolderDropsLinesSilently) {
    test::UserEnv env;
    ProductDir = "ClientUpdater";
    // A file where the product's folder should be: nothing can be made below it.
    std::ofstream(env.Dir().Path() / "data" / "ClientUpdater") << "x";
    EXPECT_NO_THROW(InitLogDir());
    EXPECT_NO_THROW(WriteLog("lost"));
    EXPECT_EQ(test::ReadFile(env.Dir().Path() / "data" / "ClientUpdater"), "x");
}

TEST(Log, NoLogFolderYetWritesNothingInTheWorkingFolder) {
    test::TempDir dir;
    const fs::path previous = fs::current_path();
    const std::string saved = LogDir;
    // With LogDir empty, a bare file name would resolve against the working folder, so an empty
    // one is made current to catch it.
    fs::current_path(dir.Path());
    LogDir.clear();
    WriteLog("before the log folder is known");
    WriteLog("rewritten", true);
    LogDir = saved;
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(Log, NoPerUserFolderIsRaised) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", dir.Path().string());
    test::ScopedEnv data("XDG_DATA_HOME", dir / "file/below");
    // A plain file stands where a parent folder is needed, so "file/below" cannot be created.
    std::ofstream(dir / "file") << "x";
    EXPECT_THROW(GetAppDataDir(), Exception);
}

TEST(Log, ExceptionLinesCarryTheClassName) {
    LogEnv log;
    LogException(ENError("Не найден файл параметров \"x.ini\"", ""));
    LogException(Exception(""));
    // An exception from outside the program's own classes is logged under the name Exception.
    LogException(std::runtime_error("plain"));
    const std::string text = test::ReadFile(log.Dir() / "YulBoot.log");
    EXPECT_NE(text.find(" ENError: Не найден файл параметров \"x.ini\"\r\n"), std::string::npos);
    EXPECT_NE(text.find(" Exception: \r\n"), std::string::npos);
    EXPECT_NE(text.find(" Exception: plain\r\n"), std::string::npos);
}
