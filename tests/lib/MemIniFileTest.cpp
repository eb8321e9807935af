/*
 * Checks an ini file held in memory: how text is parsed, how lookups and edits behave, and what
 * reaches the disk. The first test follows one file from its raw bytes through reads, edits and
 * UpdateFile to the exact bytes written, then reads the same kind of text in other encodings. The
 * second repeats the rules for equal keys, letter case and deletion on a text large enough for
 * slow lookups to be felt.
 */
#include "lib/MemIniFile.h"
#include "platform/CodePage.h"
#include "platform/Utf16.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

using namespace cu;
using cu::test::RegistrySandbox;

TEST(MemIniFile, ReadsWithoutCaseKeepsOrderAndWritesOnlyWhenAsked) {
    RegistrySandbox box;
    const std::string file = (box.Dir / "Yul2Clnt.ini").string();
    // The text gathers the awkward inputs: a line before any section, a remark, spaces around a
    // key and its value, a value that itself contains "=", a repeated key and a section that
    // returns in another letter case.
    RegistrySandbox::WriteBytes(file, "stray=line\r\n"
                                      "[Server]\r\n"
                                      "; remark\r\n"
                                      "  ServerMode = HTTP \r\n"
                                      "Zeta=1\r\n"
                                      "Alpha=Значение=с равенством\r\n"
                                      "zeta=2\r\n"
                                      "\r\n"
                                      "[HTTP]\r\n"
                                      "URL=http://host/app\r\n"
                                      "[server]\r\n"
                                      "Late=x\r\n");
    TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Server", "HTTP"}));
    // The second [server] continues the first, so Late joins its keys, and the repeated zeta is
    // not listed again.
    EXPECT_EQ(ini.ReadSection("SERVER"),
              (std::vector<std::string>{"ServerMode", "Zeta", "Alpha", "Late"}));
    EXPECT_EQ(ini.ReadString("server", "SERVERMODE"), "HTTP");
    EXPECT_EQ(ini.ReadString("Server", "zeta"), "1");
    // Only the first "=" separates the key from the value.
    EXPECT_EQ(ini.ReadString("Server", "alpha"), "Значение=с равенством");
    EXPECT_EQ(ini.ReadString("Server", "none", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("Server", "Zeta", 9), 1);
    // Text that is not a number gives the default, just as an absent key does.
    EXPECT_EQ(ini.ReadInteger("Server", "Alpha", 9), 9);
    EXPECT_FALSE(ini.ValueExists("Nope", "x"));

    ini.WriteString("http", "url", "http://other");
    ini.WriteString("Новая", "Ключ", "Да");
    EXPECT_EQ(ini.ReadSectionValues("HTTP"), std::vector<std::string>{"URL=http://other"});
    // The old address is still on disk: edits stay in memory until UpdateFile.
    EXPECT_NE(RegistrySandbox::ReadBytes(file).find("http://host/app"), std::string::npos);

    ini.DeleteKey("Server", "ZETA");
    ini.EraseSection("HTTP");
    ini.UpdateFile();
    // Writing rebuilds the text from the parsed keys: the stray line, the remark and the spaces
    // around "=" are gone, each section ends with a blank line, and deleting ZETA has not let the
    // second value, zeta=2, surface.
    EXPECT_EQ(RegistrySandbox::ReadBytes(file),
              "[Server]\r\nServerMode=HTTP\r\nAlpha=Значение=с равенством\r\nLate=x\r\n\r\n"
              "[Новая]\r\nКлюч=Да\r\n\r\n");

    // UTF-16 text as Windows editors save it reads the same.
    TMemIniFile wide;
    // The bytes FF FE are the UTF-16 little-endian byte order mark.
    wide.SetText("\xFF\xFE" + Utf8ToUtf16LE("[COMMON]\r\nИмя=Значение\r\n"));
    EXPECT_EQ(wide.ReadString("common", "имя"), "Значение");
    // So does a file saved in the Windows code page.
    TMemIniFile ansi;
    ansi.SetText(Utf8ToCodePage("[COMMON]\r\nИмя=Значение\r\n"));
    EXPECT_EQ(ansi.ReadString("COMMON", "ИМЯ"), "Значение");
    EXPECT_TRUE(TMemIniFile((box.Dir / "missing.ini").string()).ReadSections().empty());
}

// A text of many keys reads in one pass; the lookups keep the rules of a
// short one (first of equal keys wins, letter case ignored, deletions seen).
TEST(MemIniFile, ManyKeysReadLinearly) {
    // Comparing each new key with all earlier ones would take about 800 million comparisons for
    // 40000 keys.
    std::string text = "[HTTP]\r\n";
    for (int i = 0; i < 40000; ++i)
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    // KEY7 equals Key7 when case is ignored, so the count below stays 40000 and the value stays
    // v7.
    text += "KEY7=second\r\n[Другой]\r\nКлюч=1\r\n";
    TMemIniFile ini;
    ini.SetText(text);
    EXPECT_EQ(ini.ReadSection("http").size(), 40000u);
    EXPECT_EQ(ini.ReadString("HTTP", "key39999"), "v39999");
    EXPECT_EQ(ini.ReadString("HTTP", "key7"), "v7");
    EXPECT_EQ(ini.ReadString("другой", "КЛЮЧ"), "1");
    ini.DeleteKey("HTTP", "KEY0");
    EXPECT_FALSE(ini.ValueExists("HTTP", "Key0"));
    // The neighbours of a deleted key must still be found under their own names.
    EXPECT_EQ(ini.ReadString("HTTP", "Key1"), "v1");
    ini.WriteString("http", "key1", "changed");
    EXPECT_EQ(ini.ReadString("HTTP", "Key1"), "changed");
    ini.EraseSection("HTTP");
    EXPECT_FALSE(ini.SectionExists("http"));
    EXPECT_EQ(ini.ReadString("Другой", "Ключ"), "1");
    // A section written again after being erased goes to the end, not to its former place.
    ini.WriteString("HTTP", "URL", "x");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Другой", "HTTP"}));
}
