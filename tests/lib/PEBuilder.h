/*
 * Builds a small PE file in a string, for tests that need an image with a known version resource.
 * PEWithResource writes the headers, one section header and a three-level resource tree at the
 * fixed offsets of PELayout, then appends the resource bytes and pads the section. The Put
 * functions store little-endian numbers and also serve tests that overwrite single fields
 * afterwards.
 */
#pragma once

#include <cstdint>
#include <string>

namespace cu::test {

// The string grows with zero bytes when the field lies past its end; bits of v above the low 16
// are dropped.
inline void Put16(std::string& s, size_t at, uint32_t v) {
    if (s.size() < at + 2)
        s.resize(at + 2);
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}

inline void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// Offsets inside the image that PEWithResource lays out, for tests that
// damage a particular field.
struct PELayout {
    static constexpr size_t PE = 0x40;
    static constexpr size_t Opt = PE + 24;
    static constexpr size_t Rsrc = 0x200; // file offset of the resource section
    // This differs from the file offset on purpose, so a reader has to translate: address 0x1058
    // is file offset 0x1058 - 0x1000 + 0x200 = 0x258, which is Data.
    static constexpr uint32_t RsrcRva = 0x1000;
    static constexpr size_t TypeEntry = Rsrc + 16;
    // A directory is a 16-byte header and one 8-byte entry, 0x18 in all, so the three levels start
    // at 0, 0x18 and 0x30 and the data entry follows at 0x48.
    static constexpr size_t NameEntry = Rsrc + 0x18 + 16;
    static constexpr size_t LangEntry = Rsrc + 0x30 + 16;
    static constexpr size_t DataEntry = Rsrc + 0x48;
    static constexpr size_t Data = Rsrc + 0x58;
};

// A minimal Windows PE image (32- or 64-bit) whose resource section holds one
// version resource with the given bytes.
inline std::string PEWithResource(bool pe64, const std::string& resource) {
    using L = PELayout;
    std::string s(L::Data, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    Put32(s, 0x3C, L::PE);
    s.replace(L::PE, 4, std::string("PE\0\0", 4));
    const uint32_t optSize = pe64 ? 240 : 224;
    Put16(s, L::PE + 4, pe64 ? 0x8664 : 0x14C);
    Put16(s, L::PE + 6, 1);
    Put16(s, L::PE + 20, optSize);
    Put16(s, L::PE + 22, 0x0102);
    Put16(s, L::Opt, pe64 ? 0x20B : 0x10B);
    const size_t dirs = L::Opt + (pe64 ? 112 : 96);
    Put32(s, L::Opt + (pe64 ? 108 : 92), 16);
    const uint32_t rsrcSize = uint32_t(0x58 + resource.size());
    // Directory entries take 8 bytes each and resources are number 2, hence the offset 16.
    Put32(s, dirs + 16, L::RsrcRva);
    Put32(s, dirs + 20, rsrcSize);
    const size_t sec = L::Opt + optSize;
    s.replace(sec, 6, ".rsrc\0", 6);
    Put32(s, sec + 8, rsrcSize);
    Put32(s, sec + 12, L::RsrcRva);
    // The size in the file is rounded up to 0x200: 0x158 becomes 0x200, and 0x201 becomes 0x400.
    Put32(s, sec + 16, (rsrcSize + 0x1FF) & ~0x1FFu);
    Put32(s, sec + 20, L::Rsrc);
    // type 16 -> name 1 -> language 0x419 -> data entry
    Put16(s, L::Rsrc + 14, 1);
    Put32(s, L::TypeEntry, 16);
    Put32(s, L::TypeEntry + 4, 0x80000000u | 0x18);
    Put16(s, L::Rsrc + 0x18 + 14, 1);
    Put32(s, L::NameEntry, 1);
    Put32(s, L::NameEntry + 4, 0x80000000u | 0x30);
    Put16(s, L::Rsrc + 0x30 + 14, 1);
    Put32(s, L::LangEntry, 0x419);
    Put32(s, L::LangEntry + 4, 0x48);
    // Offsets inside the tree count from the section start, but the data entry holds an address in
    // the loaded image.
    Put32(s, L::DataEntry, L::RsrcRva + 0x58);
    Put32(s, L::DataEntry + 4, uint32_t(resource.size()));
    s += resource;
    s.resize(L::Rsrc + ((rsrcSize + 0x1FF) & ~0x1FFu), '\0');
    return s;
}

} // namespace cu::test
