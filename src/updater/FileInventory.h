#pragma once

#include "platform/Exception.h"
#include "platform/FileMask.h"
#include "platform/FileSystem.h"
#include "updater/KeyedRecordList.h"

#include <cstdint>
#include <functional>
#include <map>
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
};

// Files under a root folder keyed by their "\"-separated path relative to
// it, in the letter case found on disk; sorted, looked up without case,
// duplicates kept.
// Folder listings by native path, so that masks sharing folders list each
// folder once; valid only while nothing in those folders changes.
using TListingCache = std::unordered_map<std::string, std::vector<TDirEntry>>;

// One part of a mask between "\" separators, prepared for matching.
struct TMaskPart {
    std::string Text;
    TFileMask Mask;
};

class TFilesList : public TStringList<TFileInfo> {
public:
    bool BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                       TListingCache* cache = nullptr);
    // A new filled list, or none when the fill found nothing.
    static bool BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                              std::unique_ptr<TFilesList>& AList, TListingCache* cache = nullptr);
};

// Computes the CRC-32 of every record of `list` that has none yet, so that
// later reads of CRC32() find it; the transaction's own staged and
// set-aside files are left out.
void ComputeCRCs(TFilesList& list);

enum TActionUpdate { actCopy = 0, actDelete = 1 };

// Staged copies are named target + ".~new", set-aside files former + ".~del".
inline constexpr const char* NewSuffix = ".~new";
inline constexpr const char* DelSuffix = ".~del";
inline constexpr size_t SuffixLength = 5;

// Records staged and set-aside files while an engine works, then commits
// them (staged files take their names, set-aside ones go) or rolls them back.
class TUpdaterTransaction {
public:
    static void GlobalInitInstance();
    static void GlobalFreeInstance();
    static void GlobalAddChange(const std::string& AFileName, TActionUpdate AAction);
    static void GlobalCommitChanges();
    static void GlobalRollbackChanges();
    // The current instance, none outside an update.
    static TUpdaterTransaction* Instance();

    void AddChange(const std::string& AFileName, TActionUpdate AAction);
    void CommitChanges();
    void RollbackChanges();

    // Set-aside files the last commit could not delete.
    int FailedDeletions() const { return FFailedDeletions; }

    using TChanges = std::map<std::string, TActionUpdate, TextLess>;
    const TChanges& Changes() const { return FChangesList; }
    const TChanges& CommitedChanges() const { return FCommitedChanges; }

private:
    void FlushStagedFiles();

    TChanges FChangesList;
    TChanges FCommitedChanges;
    int FFailedDeletions = 0;
};

// Clears the read-only state (raising the system error when that fails),
// then deletes the file, ignoring whether the deletion worked.
void ForceDeleteFile(const std::string& path);

// What earlier runs left beside the files of `masks` under `root`.
struct TLeftovers {
    std::vector<std::string> SetAside; // full paths ending in ".~del"
    std::vector<std::string> Staged;   // full paths ending in ".~new"
};
TLeftovers FindLeftoverFiles(const std::vector<std::string>& masks, const std::string& root,
                             TListingCache* cache = nullptr);
// Sets right what an interrupted earlier run left: a set-aside file whose
// original is missing goes back to its name; one whose original exists is
// deleted. Returns the number of files touched.
int RecoverSetAsideFiles(const std::vector<std::string>& setAside);
// Deletes staged and set-aside files that a finished update no longer needs.
int RemoveLeftoverFiles(const std::vector<std::string>& masks, const std::string& root);

// Logs `msg` and raises it as the updater's own ENError (code -1).
[[noreturn]] void RaiseLogged(const std::string& msg);

// True for the transaction's own names ending in ".~new" or ".~del".
bool IsTransactionFileName(std::string_view name);

// Removes a staged file an earlier run left, before a new one is written:
// it may be read-only (it took the mode of a read-only program file), and
// opening it for truncation would then fail for every later run. Raises
// EOSError when it stays.
void RemoveStagedFile(const std::string& staged);

// Whether the key (a leading "\" allowed) is one the masks select, level by
// level as the inventory walks them.
bool KeyMatchesMasks(std::string_view key, const std::vector<std::string>& masks);

} // namespace cu
