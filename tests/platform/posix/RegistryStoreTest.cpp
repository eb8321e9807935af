/*
 * Tests the file-backed registry from both sides: values written through an accessor are looked up
 * in the hive's raw text and read back by a second accessor, and hand-written hives, whole and
 * damaged, are opened and read. One test lets two child processes write to the same key at once.
 * Each test creates its sandbox before its accessors, because the sandbox decides which hive file
 * they work on. The user and machine trees live in separate hive files.
 */
#include "platform/RegFile.h"
#include "platform/Registry.h"
#include "platform/Utf16.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

using namespace cu;
using cu::test::RegistrySandbox;

namespace {

// Builds hive bytes in the editor's encoding: "a\n" becomes FF FE 61 00 0D 00 0A 00. The input
// must use bare LF, since an existing CR would be doubled.
std::string Utf16Text(const std::string& utf8WithLf) {
    std::string crlf;
    for (char c : utf8WithLf) {
        if (c == '\n')
            crlf.push_back('\r');
        crlf.push_back(c);
    }
    // The byte order mark goes in front after the conversion, because FF FE is not valid UTF-8 and
    // could not pass through it.
    return "\xFF\xFE" + Utf8ToUtf16LE(crlf);
}

} // namespace

TEST(RegistryStore, EveryKindRoundTripsThroughTheHiveFile) {
    RegistrySandbox box;
    // A multi-string is a run of UTF-16 strings, each closed by a two-byte null, with one more
    // null closing the list. The last four bytes are therefore the end of "два" plus the end of
    // the list.
    const std::string multi =
        Utf8ToUtf16LE("один") + std::string(2, '\0') + Utf8ToUtf16LE("два") + std::string(4, '\0');
    // A hundred bytes take about 300 characters as hex, enough to force wrapping in the file.
    const std::string wide(100, '\x5A');
    {
        // The block ends this accessor before the file is examined, so the checks below depend
        // only on what reached the hive.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Orvant\\Тест", true));
        reg.WriteString("Имя", "Значение \"в кавычках\" и C:\\путь");
        reg.WriteString("", "default");
        // A line break cannot stand inside a quoted one-line string, so this value is expected in
        // the file as hex(1), the UTF-16 bytes with their closing null.
        reg.WriteString("Lines", "a\r\nb");
        reg.WriteExpandString("Expand", "%HOME%/x");
        reg.WriteInteger("Neg", -2);
        reg.WriteBinaryData("Bin", wide.data(), wide.size());
        reg.WriteFloat("Float", 2.5);
        reg.WriteCurrency("Money", 123456);
        reg.WriteValue("Multi", TRegValue::Binary(multi, 7));
        reg.WriteValue("Qword", TRegValue::Binary(std::string("\1\2\3\4\5\6\7\x08", 8), 0xb));
    }
    const std::string bytes = RegistrySandbox::ReadBytes(box.Hive());
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string text = Utf16LEToUtf8(bytes.substr(2));
    // The signature is 36 characters, and two CR LF pairs bring it to 40.
    EXPECT_EQ(text.substr(0, 40), "Windows Registry Editor Version 5.00\r\n\r\n");
    // Entries ending in \r\n must fill the rest of their line; the others are only the start of a
    // longer value. -2 appears as its 32-bit two's complement, fffffffe, and "о" (U+043E) as
    // 3e,04.
    for (const char* line :
         {"[HKEY_CURRENT_USER\\Software\\Orvant\\Тест]\r\n",
          "\"Имя\"=\"Значение \\\"в кавычках\\\" и C:\\\\путь\"\r\n", "@=\"default\"\r\n",
          "\"Neg\"=dword:fffffffe\r\n", "\"Expand\"=hex(2):25,00,48,00,", "\"Multi\"=hex(7):3e,04,",
          "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\r\n",
          "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n", "\"Bin\"=hex:5a,5a,"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Walks the CR LF line ends and holds each line to 80 bytes of UTF-8, where a Cyrillic letter
    // counts as two.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);

    // A fresh parse of the file gives every value back unchanged.
    TRegistry reg;
    // With create set to false, a failed match shows as a failed open instead of a new, empty key.
    // Latin and Cyrillic parts both differ in case from what was written.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\orvant\\тЕСТ", false));
    EXPECT_EQ(reg.ReadString("имя"), "Значение \"в кавычках\" и C:\\путь");
    EXPECT_EQ(reg.ReadString(""), "default");
    EXPECT_EQ(reg.ReadString("Lines"), "a\r\nb");
    EXPECT_EQ(reg.ReadString("Expand"), "%HOME%/x");
    EXPECT_EQ(reg.GetValue("Expand")->Kind, kRegExpandSz);
    EXPECT_EQ(reg.ReadInteger("Neg"), -2);
    // The buffer is larger than the value, so the returned count must be the stored 100 bytes, not
    // the 200 offered.
    std::string back(200, '\0');
    EXPECT_EQ(reg.ReadBinaryData("Bin", back.data(), back.size()), wide.size());
    EXPECT_EQ(back.substr(0, wide.size()), wide);
    EXPECT_EQ(reg.ReadFloat("Float"), 2.5);
    EXPECT_EQ(reg.ReadCurrency("Money"), 123456);
    EXPECT_EQ(*reg.GetValue("Multi"), TRegValue::Binary(multi, 7));
    EXPECT_EQ(reg.GetValue("QWORD")->Kind, 0xbu);
    // A value of the wrong kind and a missing value both throw, so neither can be mistaken for a
    // real 0 or an empty string.
    EXPECT_THROW(reg.ReadInteger("Bin"), ERegistryException);
    EXPECT_THROW(reg.ReadString("Absent"), ERegistryException);
    EXPECT_EQ(reg.GetValueNames().front(), "Имя");
}

TEST(RegistryStore, ReadsAHiveTheRegistryEditorExported) {
    RegistrySandbox box;
    // As the editor writes it: UTF-16LE, CR LF, wrapped binary data, a
    // default value, a comment, keys listed parent first.
    RegistrySandbox::WriteBytes(
        box.Hive(),
        Utf16Text(
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Orvant]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Orvant\\ClientUpdater\\5.12\\Updater]\n"
            "@=\"\"\n"
            "\"UpdateKind\"=dword:00000001\n"
            "\"Path\"=\"\\\\\\\\server\\\\share\\\\Клиент\"\n"
            "; a remark\n"
            "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
            "  17,18,19\n"
            "\"Paths\"=hex(2):25,00,41,00,25,00,00,00\n"
            "\n"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvant\\ClientUpdater\\5.12\\Updater", false));
    EXPECT_EQ(reg.ReadInteger("UpdateKind"), 1);
    // Escaping is undone twice: the C++ literal leaves four backslashes before "server" in the
    // file, and the parser halves them to two.
    EXPECT_EQ(reg.ReadString("Path"), "\\\\server\\share\\Клиент");
    // The bytes are "%A%" and a closing null. The null is dropped and the reference is returned
    // unexpanded.
    EXPECT_EQ(reg.ReadString("Paths"), "%A%");
    EXPECT_EQ(reg.ReadString(""), "");
    char blob[64];
    // 23 bytes stand before the continuation backslash and 3 after it, so the last one, 0x19, has
    // index 25.
    ASSERT_EQ(reg.ReadBinaryData("Blob", blob, sizeof blob), 26u);
    EXPECT_EQ(blob[25], 0x19);
    EXPECT_TRUE(reg.KeyExists("\\Software\\Orvant"));

    // The same in UTF-8 with LF line ends reads too.
    RegistrySandbox::WriteBytes(box.Hive(), "Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_CURRENT_USER\\Software\\А]\n\"Б\"=\"В\"\n");
    // The same accessor is used after the file was replaced, so opening a key must pick up the new
    // contents.
    ASSERT_TRUE(reg.OpenKey("\\Software\\а", false));
    EXPECT_EQ(reg.ReadString("б"), "В");
}

TEST(RegistryStore, DamagedHiveIsReportedWithLineAndLeftAlone) {
    // Each hive breaks one rule: a different signature, a bad number, a key of another root, a
    // value before any key, an unclosed quote, a bad hex byte. The second field is the line the
    // error must name.
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"REGEDIT4\n", "line 1:"},
        {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:xyz\n",
         "line 4:"},
        {"Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n", "line 3:"},
        {"Windows Registry Editor Version 5.00\n\"x\"=\"y\"\n", "line 2:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"open\n", "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1,zz\n",
         "line 3:"},
    };
    for (const auto& c : cases) {
        RegistrySandbox box;
        RegistrySandbox::WriteBytes(box.Hive(), c.text);
        TRegistry reg;
        try {
            // Asks for creation on purpose: a hive that cannot be parsed must not be taken for an
            // empty one and written over.
            reg.OpenKey("\\A", true);
            FAIL() << c.text;
        } catch (const ERegistryException& e) {
            EXPECT_NE(e.Message.find(box.Hive().string() + ", " + c.line), std::string::npos)
                << e.Message;
        }
        // A changing call must fail as well, and the file must stay the same byte for byte.
        EXPECT_THROW(reg.DeleteKey("\\A"), ERegistryException);
        EXPECT_EQ(RegistrySandbox::ReadBytes(box.Hive()), c.text);
    }
}

TEST(RegistryStore, KeysCompareWithoutCaseKeepFirstSpellingAndCopyWhole) {
    RegistrySandbox box;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvant\\App\\5.11\\Updater", true));
    reg.WriteInteger("UpdateKind", 4);
    // Overwrites the value above instead of adding one, so the key later lists one name, in its
    // first spelling, holding 2.
    reg.WriteInteger("UPDATEKIND", 2);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\ORVANT\\APP\\5.11\\Нижний", true));
    reg.WriteString("Путь", "x");
    EXPECT_FALSE(reg.OpenKey("\\Software\\Orvant\\App\\5.12", false));

    ASSERT_TRUE(reg.CopyKey("\\Software\\Orvant\\App\\5.11", "\\Software\\Orvant\\App\\5.12"));
    EXPECT_FALSE(reg.CopyKey("\\Software\\Orvant\\App\\4.0", "\\Software\\Orvant\\App\\4.1"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvant\\App\\5.12\\updater", false));
    EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"UpdateKind"});
    EXPECT_EQ(reg.ReadInteger("updatekind"), 2);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvant\\App", false));
    // "4.1" is not listed, so the copy from a missing source left no empty target behind.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"5.11", "5.12"}));
    // Without a leading backslash the path starts at the key now open.
    ASSERT_TRUE(reg.OpenKey("5.12\\нижний", false));
    EXPECT_EQ(reg.ReadString("путь"), "x");
    EXPECT_TRUE(reg.DeleteValue("ПУТЬ"));
    EXPECT_FALSE(reg.DeleteValue("ПУТЬ"));
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Orvant\\App\\5.11"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Orvant\\App\\5.11\\Updater"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Orvant\\App\\5.12\\Updater"));

    // The machine tree is a hive of its own.
    reg.SetRootKey(TRegRoot::LocalMachine);
    // Changing the root closes the open key, which belonged to the other tree.
    EXPECT_FALSE(reg.HasOpenKey());
    EXPECT_FALSE(reg.KeyExists("\\Software\\Orvant"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Classes\\CLSID", true));
    // The new key holds no values and the accessor is still alive, yet its section is already in
    // the file.
    EXPECT_NE(Utf16LEToUtf8(RegistrySandbox::ReadBytes(box.Hive(TRegRoot::LocalMachine)))
                  .find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]"),
              std::string::npos);

    // A read-only accessor neither creates keys nor writes.
    TRegistry ro;
    ro.SetAccess(KEY_READ_MASK);
    EXPECT_FALSE(ro.OpenKey("\\Software\\New", true));
    ASSERT_TRUE(ro.OpenKey("\\Software\\Orvant", false));
    EXPECT_THROW(ro.WriteInteger("x", 1), ERegistryException);
}

TEST(RegistryStore, ConcurrentWritersLoseNothing) {
    RegistrySandbox box;
    const std::string tool = std::string(CU_TOOLS_DIR) + "/reg_writer";
    std::vector<pid_t> pids;
    // Both writers are started before either is waited for; waiting inside this loop would run
    // them one after the other and test no overlap.
    for (const char* prefix : {"a", "b"}) {
        const char* argv[] = {tool.c_str(), "\\Software\\Race", prefix, "500", nullptr};
        pid_t pid;
        ASSERT_EQ(
            posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Race", false));
    // If one process saved over the other's work, fewer than 2 × 500 names would remain. The loop
    // then samples every 49th number, 0 to 490.
    EXPECT_EQ(reg.GetValueNames().size(), 1000u);
    for (int i = 0; i < 500; i += 49) {
        EXPECT_EQ(reg.ReadInteger("a" + std::to_string(i)), i);
        EXPECT_EQ(reg.ReadInteger("b" + std::to_string(i)), i);
    }
}
