// The registry on Windows is the system's: what we write, the system's own
// reg.exe sees, and what it writes, we read.
#include "platform/Process.h"
#include "platform/RegFile.h"
#include "platform/Registry.h"
#include "platform/UserFolders.h"
#include "platform/Utf16.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace cu;

namespace {

// A key of its own under HKCU\Software for each test, removed afterwards.
class RegistryWin : public ::testing::Test {
protected:
    // The test name and process id in the key keep tests, and runs at the same time, out of each
    // other's data.
    void SetUp() override {
        Key = "\\Software\\ClientUpdaterTest\\" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(CurrentProcessId());
        Dir = CreatePrivateTempDir("cu-reg-");
    }
    void TearDown() override {
        TRegistry reg;
        reg.DeleteKey(Key);
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }

    // Runs reg.exe with the given parameters and returns its exit code.
    static int Reg(const std::string& params) {
        wchar_t system[MAX_PATH];
        ::GetSystemDirectoryW(system, MAX_PATH);
        // The full path makes sure the system's own reg.exe runs, not another one found by search.
        const int pid = StartProcess(Narrow(system) + "\\reg.exe", params);
        // -100 stands for a program that did not start, apart from the 0 and 1 reg.exe itself
        // returns.
        return pid > 0 ? WaitForChild(pid) : -100;
    }

    // The key as reg.exe exports it, read back with our own parser.
    TRegKey Exported() {
        const std::string file = (Dir / "export.reg").string();
        // /y overwrites an earlier export without a question that nobody would answer.
        EXPECT_EQ(Reg("export \"HKCU" + Key + "\" \"" + file + "\" /y"), 0);
        std::ifstream in(std::filesystem::path(Widen(file)), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        TRegKey root = ParseRegFile(bytes.str(), "HKEY_CURRENT_USER", file);
        const TRegKey* key = root.Find(SplitRegPath(Key));
        // Returns a copy, because the found key lives inside the local root. A key missing from
        // the export comes back empty, and the caller's value checks then fail.
        return key ? *key : TRegKey();
    }

    std::string Key;
    std::filesystem::path Dir;
};

} // namespace

TEST_F(RegistryWin, ValuesWeWriteAreWhatTheSystemHolds) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("Count", -2);
    reg.WriteBool("Flag", true);
    reg.WriteString("Путь", "C:\\Программы\\Клиент");
    reg.WriteExpandString("Expand", "%TEMP%\\x");
    const unsigned char blob[] = {0, 1, 0xFE, 0xFF};
    reg.WriteBinaryData("Blob", blob, sizeof blob);
    reg.WriteFloat("Float", 2.5);
    // A kind we have no typed write for is kept as its raw bytes.
    const TRegValue multi{7, Utf8ToUtf16LE(std::string("a\0bc\0\0", 6))};
    reg.WriteValue("Multi", multi);

    // Exported while the accessor is still open, so the writes must already have reached the
    // system.
    const TRegKey exported = Exported();
    // Expected values in stored form: -2 is the DWORD FFFFFFFE, true is 1, and 2.5 is the eight
    // bytes of the double 4004000000000000, lowest byte first.
    const struct {
        const char* name;
        TRegValue value;
    } cases[] = {
        {"Count", TRegValue::DWord(0xFFFFFFFEu)},
        {"Flag", TRegValue::DWord(1)},
        {"Путь", TRegValue::String("C:\\Программы\\Клиент")},
        {"Expand", TRegValue::String("%TEMP%\\x", kRegExpandSz)},
        {"Blob", TRegValue::Binary(std::string("\0\1\xFE\xFF", 4))},
        {"Float", TRegValue::Binary(std::string("\0\0\0\0\0\0\x04\x40", 8))},
        {"Multi", multi},
    };
    // Each value is compared twice, once through reg.exe's export and once through the accessor,
    // so an error shared by our write and read paths would still show.
    for (const auto& c : cases) {
        const TRegValue* v = exported.FindValue(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(*v, c.value) << c.name;
        EXPECT_EQ(reg.GetValue(c.name), c.value) << c.name;
    }
    EXPECT_EQ(reg.ReadInteger("Count"), -2);
    EXPECT_EQ(reg.ReadString("Путь"), "C:\\Программы\\Клиент");
    // The reference stays as written; reading does not expand it.
    EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%\\x");
    EXPECT_DOUBLE_EQ(reg.ReadFloat("Float"), 2.5);
    EXPECT_THROW(reg.ReadInteger("Путь"), ERegistryException);
}

TEST_F(RegistryWin, ValuesTheSystemWritesAreRead) {
    // reg.exe creates the missing keys on the way, and /f keeps it from asking before an
    // overwrite.
    ASSERT_EQ(Reg("add \"HKCU" + Key + "\\Sub\" /v Five /t REG_DWORD /d 5 /f"), 0);
    ASSERT_EQ(Reg("add \"HKCU" + Key + "\\Sub\" /v Text /t REG_SZ /d \"two words\" /f"), 0);
    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists(Key + "\\SUB"));
    ASSERT_TRUE(reg.OpenKey(Key + "\\Sub", false));
    // Any non-zero number would do for true; here it is 5.
    EXPECT_TRUE(reg.ReadBool("Five"));
    EXPECT_EQ(reg.ReadInteger("five"), 5);
    EXPECT_EQ(reg.ReadString("Text"), "two words");
    EXPECT_FALSE(reg.ValueExists("None"));
}

TEST_F(RegistryWin, KeysAreListedCopiedAndDeleted) {
    TRegistry reg;
    // Creating the deepest key also creates those above it, which is why "5.11" can be opened next
    // with create set to false.
    ASSERT_TRUE(reg.OpenKey(Key + "\\5.11\\Updater", true));
    reg.WriteString("Share", "\\\\srv\\share");
    ASSERT_TRUE(reg.OpenKey(Key + "\\5.11", false));
    reg.WriteInteger("Kind", 2);
    // Only direct children and the key's own values are listed; "Share" belongs to the subkey.
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Updater"});
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Kind"});

    // Into a key inside the source itself: the copy is of the source as it was.
    EXPECT_TRUE(reg.CopyKey(Key + "\\5.11", Key + "\\5.11\\Inner"));
    EXPECT_TRUE(reg.CopyKey(Key + "\\5.11", Key + "\\5.12"));
    EXPECT_FALSE(reg.CopyKey(Key + "\\none", Key + "\\5.13"));
    // A copy from a missing source must not leave an empty target.
    EXPECT_FALSE(reg.KeyExists(Key + "\\5.13"));
    ASSERT_TRUE(reg.OpenKey(Key + "\\5.12\\Updater", false));
    EXPECT_EQ(reg.ReadString("Share"), "\\\\srv\\share");
    EXPECT_TRUE(reg.KeyExists(Key + "\\5.11\\Inner\\Updater"));
    EXPECT_FALSE(reg.KeyExists(Key + "\\5.11\\Inner\\Inner"));

    // Deletes the key together with its subkeys, which the plain system call for deleting a key
    // refuses to do.
    EXPECT_TRUE(reg.DeleteKey(Key + "\\5.11"));
    EXPECT_FALSE(reg.KeyExists(Key + "\\5.11"));
    EXPECT_FALSE(reg.DeleteKey(Key + "\\5.11"));
    // reg.exe returns 1 for a key it cannot find, confirming the deletion from outside.
    EXPECT_EQ(Reg("query \"HKCU" + Key + "\\5.11\""), 1);
    EXPECT_TRUE(reg.KeyExists(Key + "\\5.12"));
}

TEST_F(RegistryWin, AccessModeIsHonoured) {
    TRegistry reg;
    reg.SetAccess(KEY_READ_MASK);
    EXPECT_FALSE(reg.OpenKey(Key, true)); // creating needs the right to
    reg.SetAccess(KEY_ALL_ACCESS_MASK);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    // The key stays open across this change, so the new rights must apply to it without opening it
    // again.
    reg.SetAccess(KEY_READ_MASK);
    EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);
    reg.SetAccess(KEY_WRITE_MASK);
    // Write access does not include reading, so the call throws instead of reporting the value as
    // absent.
    EXPECT_THROW(reg.GetValue("x"), ERegistryException);
}
