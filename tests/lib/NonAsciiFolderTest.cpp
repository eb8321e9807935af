// Files in a folder named in Cyrillic, as a user profile on a Russian
// workstation is: the log, an ini file and a checksum reach the same file the
// system lists, and the names come back as they went in.

#include "TestEnv.h"
#include "lib/Checksums.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/ProductVars.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace cu;

namespace {

class NonAsciiFolder : public ::testing::Test {
protected:
    test::TempDir Tmp;
    const std::string Folder = JoinPath(PathText(Tmp.Path()), "Обновление Иван");
    void SetUp() override { ForceDirectories(Folder); }

    // The names the system lists in the folder.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(PathOf(Folder)))
            names.push_back(PathText(e.path().filename()));
        return names;
    }
};

} // namespace

TEST_F(NonAsciiFolder, PathTextRoundTrip) {
    for (const std::string s : {"C:/Пользователи/Иван/файл.ini", "/home/ёж/журнал.log", "plain"})
        EXPECT_EQ(PathText(PathOf(s)), s);
    EXPECT_EQ(PathText(PathOf(Folder).filename()), "Обновление Иван");
}

TEST_F(NonAsciiFolder, LogLinesLandInTheNamedFile) {
    const std::string savedDir = LogDir, savedSuffix = LogSuffix;
    LogDir = JoinPath(Folder, "");
    LogSuffix = "Пример";
    WriteLog("строка журнала");
    const std::string path = LogFilePath();
    LogDir = savedDir;
    LogSuffix = savedSuffix;
    EXPECT_EQ(Listed(), std::vector<std::string>{"YulBoot_Пример.log"});
    EXPECT_NE(test::ReadFile(PathOf(path)).find(" строка журнала\r\n"), std::string::npos);
}

TEST_F(NonAsciiFolder, IniFileAndChecksumReachTheFile) {
    const std::string ini = JoinPath(Folder, "Настройки.ini");
    {
        TMemIniFile file(ini);
        file.WriteString("HTTP", "URL", "http://127.0.0.1:1/");
        file.UpdateFile();
    }
    EXPECT_EQ(Listed(), std::vector<std::string>{"Настройки.ini"});
    EXPECT_EQ(TMemIniFile(ini).ReadString("HTTP", "URL", ""), "http://127.0.0.1:1/");

    const std::string data = JoinPath(Folder, "данные.bin");
    std::ofstream(PathOf(data), std::ios::binary) << "123456789";
    // The CRC-32 check value of "123456789".
    EXPECT_EQ(FileCRC32(PathOf(data)), 0xCBF43926u);
}
