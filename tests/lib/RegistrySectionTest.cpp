/*
 * Checks the section-based registry wrapper against a sandboxed registry, often reading the result
 * back through a plain TRegistry to see what was really stored. The full path is the root section
 * followed by the section name, under the chosen root key. Reads create the key and leave it open,
 * while writes close it even when they fail. Deleting a value relies on the key that a preceding
 * ValueExists left open, so the order of those calls matters.
 */
#include "lib/RegistrySection.h"
#include "support/RegistrySandbox.h"

#include <gtest/gtest.h>

using namespace cu;
using cu::test::RegistrySandbox;

TEST(KsRegistry, PropertiesFollowTheirRules) {
    RegistrySandbox box;
    TKsRegistry reg;
    EXPECT_EQ(reg.RootSection(), "\\Software\\");
    EXPECT_EQ(reg.TypeSection(), tHKEY_CURRENT_USER);
    EXPECT_EQ(reg.TypeAccess(), tKEY_ALL_ACCESS);
    EXPECT_EQ(reg.Section(), "");

    // A closing backslash is added only where it is missing, and an empty root stays empty instead
    // of becoming a lone backslash.
    struct {
        const char* in;
        const char* out;
    } roots[] = {{"\\Software\\Orvant", "\\Software\\Orvant\\"},
                 {"\\Software\\Orvant\\", "\\Software\\Orvant\\"},
                 {"", ""}};
    for (const auto& c : roots) {
        reg.SetRootSection(c.in);
        EXPECT_EQ(reg.RootSection(), c.out) << c.in;
    }

    // The rows run in order on one object and depend on each other: an empty name keeps the
    // section set by the row before, and "empty" in any letter case clears it.
    struct {
        const char* in;
        const char* out;
    } sections[] = {
        {"Params", "Params"}, {"", "Params"}, {"EMPTY", ""}, {"Params", "Params"}, {"eMpTy", ""}};
    for (const auto& c : sections) {
        reg.SetSectionWithRules(c.in);
        EXPECT_EQ(reg.Section(), c.out) << c.in;
    }
    // CreateSection takes the name literally, without the special meaning that SetSectionWithRules
    // gives it.
    EXPECT_EQ(TKsRegistry::CreateSection("Empty")->Section(), "Empty");

    // Setting the access it already has leaves the accessor alone.
    reg.Reg().SetAccess(0x1234);
    // The value 0x1234 was put straight into the accessor as a marker. It survives because the
    // requested access equals the one the wrapper already remembers; a different access then
    // overwrites it.
    reg.SetTypeAccess(tKEY_ALL_ACCESS);
    EXPECT_EQ(reg.Reg().Access(), 0x1234u);
    reg.SetTypeAccess(tKEY_READ);
    EXPECT_EQ(reg.Reg().Access(), KEY_READ_MASK);

    reg.SetTypeSection(tHKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.RootKeyName(), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(reg.Reg().RootKey(), TRegRoot::LocalMachine);
}

TEST(KsRegistry, ReadsCreateTheKeyAndMissingValuesNameThePath) {
    RegistrySandbox box;
    auto reg = TKsRegistry::CreateSection("Orvant\\Тест");
    // A default suppresses the error for a missing value, yet the read still creates the key and
    // keeps it open.
    EXPECT_EQ(reg->ReadInteger("Absent", 7), 7);
    EXPECT_EQ(reg->ReadString("Absent", "def"), "def");
    EXPECT_TRUE(reg->Reg().HasOpenKey());
    TRegistry check;
    EXPECT_TRUE(check.KeyExists("\\Software\\Orvant\\Тест"));

    try {
        reg->ReadInteger("Absent");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Parameter Absent not found in the registry, the path: "
                             "HKEY_CURRENT_USER\\Software\\Orvant\\Тест");
    }
}

TEST(KsRegistry, ValuesKeepTheirKindsAndWritesCloseTheKey) {
    RegistrySandbox box;
    auto reg = TKsRegistry::CreateSection("Kinds");
    reg->WriteBool("On", true);
    EXPECT_FALSE(reg->Reg().HasOpenKey());
    reg->WriteBool("Off", false);
    reg->WriteInteger("Five", 5);
    reg->WriteString("Text", "Привет");
    reg->WriteExpandString("Exp", "%PATH%");
    reg->WriteFloat("F", 0.125);
    reg->WriteCurrency("C", -15000);
    reg->WriteDateTime("D", 44561.75);
    const char bytes[] = {1, 2, 3};
    reg->WriteBinaryData("B", bytes, sizeof bytes);

    // Looks at the stored form directly: booleans are DWORD 1 and 0, the float takes 8 bytes, and
    // the expandable string keeps its own kind.
    TRegistry raw;
    ASSERT_TRUE(raw.OpenKey("\\Software\\Kinds", false));
    EXPECT_EQ(*raw.GetValue("On"), TRegValue::DWord(1));
    EXPECT_EQ(*raw.GetValue("Off"), TRegValue::DWord(0));
    EXPECT_EQ(raw.GetValue("Exp")->Kind, kRegExpandSz);
    EXPECT_EQ(raw.GetValue("F")->Data.size(), 8u);

    // Any nonzero number such as 5 reads as true, and a stored false wins over the default true.
    EXPECT_TRUE(reg->ReadBool("Five"));
    EXPECT_FALSE(reg->ReadBool("Off", true));
    EXPECT_EQ(reg->ReadString("Text"), "Привет");
    EXPECT_EQ(reg->ReadString("Exp"), "%PATH%");
    EXPECT_EQ(reg->ReadFloat("F"), 0.125);
    EXPECT_EQ(reg->ReadCurrency("C", 0), -15000);
    // Both calls return the whole number 44561.75; neither the day part nor the time part is cut
    // off.
    EXPECT_EQ(reg->ReadDate("D"), 44561.75);
    EXPECT_EQ(reg->ReadTime("D", 0), 44561.75);
    char back[8];
    // The result is the count of stored bytes, 3, not the buffer size of 8.
    EXPECT_EQ(reg->ReadBinaryData("B", back, sizeof back), 3u);
    EXPECT_THROW(reg->ReadInteger("Text"), ERegistryException);
    // A refused write still closes the key.
    reg->SetTypeAccess(tKEY_READ);
    EXPECT_THROW(reg->WriteInteger("X", 1), ERegistryException);
    EXPECT_FALSE(reg->Reg().HasOpenKey());
    reg->SetTypeAccess(tKEY_ALL_ACCESS);

    // DeleteValue works on the key ValueExists left open.
    ASSERT_TRUE(reg->ValueExists("Five"));
    EXPECT_TRUE(reg->DeleteValue("Five"));
    EXPECT_FALSE(reg->ValueExists("Five"));
    EXPECT_TRUE(reg->DeleteKey());
    EXPECT_FALSE(raw.KeyExists("\\Software\\Kinds"));
}
