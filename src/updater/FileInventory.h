#pragma once
// The inventory of a folder: the listed files under a root that masks select,
// keyed by their relative path, with size, time and, on demand, CRC-32.

#include "lib/DateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "updater/KeyedRecordList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cu {

// The platform's argument error, raised for a mask part that is empty or
// holds characters no file name may hold.
class EArgumentException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EArgumentException"; }
};

// Tells TFileInfo::Equals to compare CRC-32 values as well; set only by
// CompareFilesEquals and kept until the next such call.
extern bool UseCRCCompare;

// One listed file: its folder, name, size, last-write time and, on demand,
// CRC-32 of the content.
class TFileInfo {
public:
    TFileInfo(std::string AFileName, std::string AFilePath, int64_t ASize, TDateTime AFileTime);
    TFileInfo(std::string APath, const TDirEntry& ASearchRec);
    // Looks the file up in its folder; a missing or empty file leaves every
    // field empty.
    explicit TFileInfo(const std::string& AFullFileName);

    const std::string& FileName() const { return FFileName; }
    const std::string& Path() const { return FPath; }
    int64_t Size() const { return FSize; }
    TDateTime FileTime() const { return FDT; }
    // Computed on first read; 0 stays "not computed", so a file whose CRC
    // really is 0 is read again on every access.
    uint32_t CRC32();
    bool HasCRC32() const { return FCRC32 != 0; }
    // Takes the CRC-32 of the file's whole content, read by the caller;
    // false, and nothing taken, when it is not the listed size.
    bool TakeCRC32Of(std::string_view contents);
    // A CRC-32 known from elsewhere for this very file (see TChecksumMemo).
    void TakeKnownCRC32(uint32_t crc) { FCRC32 = crc; }
    // What the system said of the file when it was listed.
    const TFileStat& Stat() const { return FStat; }
    std::string FullPath() const { return JoinPath(FPath, FFileName); }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t tag) { FTag = tag; }

    // Same size and time (and CRC while UseCRCCompare is set); names and
    // folders are not compared.
    bool Equals(TFileInfo* Obj);

    static bool CompareFilesEquals(const std::string& AFileName1, const std::string& AFileName2,
                                   bool AUseCRC);

private:
    std::string FPath;
    std::string FFileName;
    TDateTime FDT = 0;
    uint32_t FCRC32 = 0;
    int64_t FSize = 0;
    int32_t FTag = 0;
    TFileStat FStat;
};

// Folder listings by native path, so that masks sharing folders list each
// folder once; valid only while nothing in those folders changes.
using TListingCache = std::unordered_map<std::string, std::vector<TDirEntry>>;

// Files under a root folder keyed by their "\"-separated path relative to
// it, in the letter case found on disk; sorted, looked up without case,
// duplicates kept.
class TFilesList : public TStringList<TFileInfo> {
public:
    bool BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                       TListingCache* cache = nullptr);
    // A new filled list, or none when the fill found nothing.
    static bool BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                              std::unique_ptr<TFilesList>& AList, TListingCache* cache = nullptr);
};

// Whether the key (a leading "\" allowed) is one the masks select, level by
// level as the inventory walks them.
bool KeyMatchesMasks(std::string_view key, const std::vector<std::string>& masks);

} // namespace cu
