#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cu {

// The fixed file-information block of a version resource.
struct TVSFixedFileInfo {
    uint32_t dwSignature = 0xFEEF04BD;
    uint32_t dwStrucVersion = 0x00010000;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0x3F;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0x40004; // NT, 32-bit windows
    uint32_t dwFileType = 1;     // application
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};

// Version resource of an executable or library: Windows PE files (32 and
// 64 bit) and our own ELF binaries, which carry the same block in a section.
struct TFileVersionInfo {
    int32_t FSize = 0;
    std::vector<uint8_t> FInfo;

    // Reads the resource of the file, or of the running executable for "".
    void Init(const std::filesystem::path& fileName);
    bool IsEmpty() const { return FInfo.empty(); }
    bool GetFixedInfo(TVSFixedFileInfo& fileInfo) const;
    std::string GetVerStr(bool minorInfo) const;
    // Value of the string table of the first translation; "" when absent.
    std::string GetStrInfo(std::string_view name) const;

    static std::string ToStr(uint32_t version);
    static std::string GetFileVerStr(const std::filesystem::path& fileName, bool minorInfo);
    static std::string GetExeVerStr(bool minorInfo);
};

// Name of the ELF section that holds our binaries' version block.
inline constexpr const char* VersionSectionName = ".cu_versioninfo";

// The version resource bytes inside a whole PE or ELF file image; empty when
// there is none or the file is malformed. Every offset is checked.
std::vector<uint8_t> FindVersionResource(std::string_view image);

// What a version resource is built from.
struct TVersionResourceSpec {
    TVSFixedFileInfo Fixed;
    // The string table's key: language and code page.
    uint16_t Language = 0x0419;
    uint16_t CodePage = 0x04B0;
    std::vector<std::pair<std::string, std::string>> Strings;
    // Translation entries (language, code page); empty means the table's own.
    std::vector<std::pair<uint16_t, uint16_t>> Translations;
};

// A VS_VERSIONINFO block with the fixed block, one string table and the
// translation list.
std::string BuildVersionResource(const TVersionResourceSpec& spec);

} // namespace cu
