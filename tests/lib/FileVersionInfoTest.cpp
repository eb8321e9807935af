/*
 * Checks reading a version resource from PE images that are built in memory, written to a
 * temporary file and loaded with Init. BuildVersionResource makes the resource bytes and
 * PEWithResource wraps them in an image, so a test can damage one known field through the PELayout
 * offsets. The outcomes told apart are a readable version, a file where no resource is found, and
 * a resource that is found but cannot be parsed.
 */
#include "lib/FileVersionInfo.h"

#include "TestEnv.h"
#include "lib/PEBuilder.h"

#include <gtest/gtest.h>

namespace cu {
namespace {

// The product name is padded with spaces and a line break on purpose: the tests expect it back
// trimmed.
TVersionResourceSpec Spec(uint32_t ms, uint32_t ls) {
    TVersionResourceSpec spec;
    spec.Fixed.dwFileVersionMS = ms;
    spec.Fixed.dwFileVersionLS = ls;
    spec.Strings = {{"CompanyName", "ООО Ромашка"}, {"ProductName", "  Клиент 7\r\n"}};
    return spec;
}

TFileVersionInfo InfoOf(const std::string& image) {
    test::TempDir dir;
    TFileVersionInfo info;
    info.Init(dir.Write("f.dll", image));
    return info;
}

TEST(FileVersionInfo, PEFilesOfBothWidths) {
    for (const bool pe64 : {false, true}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const std::string res = BuildVersionResource(Spec(0x00010002, 0x00030004));
        const TFileVersionInfo info = InfoOf(test::PEWithResource(pe64, res));
        ASSERT_FALSE(info.IsEmpty());
        // The size is that of the resource itself, taken from its data entry, not of the section,
        // which the builder pads to a multiple of 0x200.
        EXPECT_EQ(info.FSize, int32_t(res.size()));
        // Each 32-bit half holds two numbers, the high word first: 0x00010002 gives 1.2 and
        // 0x00030004 gives 3.4.
        EXPECT_EQ(info.GetVerStr(false), "1.2");
        EXPECT_EQ(info.GetVerStr(true), "1.2.3.4");
        EXPECT_EQ(info.GetStrInfo("productname"), "Клиент 7");
        EXPECT_EQ(info.GetStrInfo("CompanyName"), "ООО Ромашка");
        EXPECT_EQ(info.GetStrInfo("Missing"), "");
    }
}

TEST(FileVersionInfo, LargestPartsAreUnsigned) {
    const TFileVersionInfo info =
        InfoOf(test::PEWithResource(false, BuildVersionResource(Spec(0xFFFF0000, 0x0000FFFF))));
    // 0xFFFF0000 splits into 65535 and 0; words taken as signed 16-bit numbers would print -1
    // instead.
    EXPECT_EQ(info.GetVerStr(true), "65535.0.0.65535");
    EXPECT_EQ(TFileVersionInfo::ToStr(0xFFFFFFFF), "65535.65535");
}

TEST(FileVersionInfo, OnlyTheFirstTranslationIsTried) {
    TVersionResourceSpec spec = Spec(0x00010000, 0);
    spec.Translations = {{0x0409, 0x04B0}, {0x0419, 0x04B0}};
    const TFileVersionInfo info = InfoOf(test::PEWithResource(true, BuildVersionResource(spec)));
    // The numeric version lives in the fixed part, which does not depend on a translation, so it
    // is read even where the string lookup comes back empty.
    EXPECT_EQ(info.GetVerStr(false), "1.0");
    EXPECT_EQ(info.GetStrInfo("ProductName"), "");
}

TEST(FileVersionInfo, FilesWithoutResource) {
    // The last image is cut at 0x1F0, just before the resource section at 0x200: its headers are
    // complete and promise a section whose bytes are not there.
    for (const std::string& image : {std::string("plain text"), std::string(),
                                     test::PEWithResource(false, "").substr(0, 0x1F0)}) {
        const TFileVersionInfo info = InfoOf(image);
        EXPECT_TRUE(info.IsEmpty());
        EXPECT_EQ(info.GetVerStr(false), "");
        EXPECT_EQ(info.GetVerStr(true), "");
        EXPECT_EQ(info.GetStrInfo("ProductName"), "");
    }
    EXPECT_EQ(TFileVersionInfo::GetFileVerStr("/nonexistent/file.dll", true), "");
}

TEST(FileVersionInfo, MalformedImagesGiveNoVersionAndNeverReadOutside) {
    using L = test::PELayout;
    const std::string good = test::PEWithResource(false, BuildVersionResource(Spec(1, 2)));
    ASSERT_FALSE(FindVersionResource(good).empty());
    // Every truncation: nothing read past the end (the sanitizer build checks).
    for (size_t n = 0; n < good.size(); ++n)
        FindVersionResource(std::string_view(good).substr(0, n));

    // Each call damages one field in a fresh copy of the good image, so the cases do not affect
    // one another.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        test::Put32(s, at, v);
        return s;
    };
    struct Case {
        const char* what;
        std::string image;
        const char* version = "";
    } cases[] = {
        {"directory pointing at itself", with32(L::TypeEntry + 4, 0x80000000u)},
        {"name level loops to root", with32(L::NameEntry + 4, 0x80000000u)},
        {"language entry is a directory", with32(L::LangEntry + 4, 0x80000000u | 0x30)},
        {"directory outside the section", with32(L::TypeEntry + 4, 0x80000000u | 0x7FFFFFF0u)},
        {"data beyond the file", with32(L::DataEntry, 0x7FFFFFF0u)},
        {"data size beyond the section", with32(L::DataEntry + 4, 0xFFFFFFF0u)},
        // Entries are read only while they lie inside the section.
        {"huge entry count", with32(L::Rsrc + 12, 0xFFFFFFFFu), "0.1.0.2"},
        {"pe header offset outside", with32(0x3C, 0xFFFFFFF0u)},
        {"section table beyond file", with32(L::PE + 20, 0xFFFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TFileVersionInfo info = InfoOf(c.image);
        EXPECT_EQ(info.GetVerStr(true), c.version);
    }
    // A damaged block inside a well-formed file: no fixed info, no strings.
    std::string res = BuildVersionResource(Spec(1, 2));
    // The first word of the version block is its own length. The resource is still located, which
    // is why IsEmpty stays false while both lookups return nothing.
    test::Put16(res, 0, 0xFFFF);
    const TFileVersionInfo info = InfoOf(test::PEWithResource(true, res));
    EXPECT_FALSE(info.IsEmpty());
    EXPECT_EQ(info.GetVerStr(true), "");
    EXPECT_EQ(info.GetStrInfo("ProductName"), "");
}

} // namespace
} // namespace cu
