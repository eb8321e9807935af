/*
 * Builds the sorted list of files that masks select under a root, and compares files by size, time
 * and, on request, checksum. ScanMasks walks the folders and hands over the files of each level;
 * the callback here decides by name and adds the record. KeyMatchesMasks judges a key by its text
 * alone, without reading the disk. A checksum is computed on first use or taken from a caller that
 * already has it, and then stays in the record.
 */
#include "updater/FileInventory.h"

#include "lib/Checksums.h"
#include "lib/StringUtils.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "updater/MaskWalk.h"

namespace cu {

bool UseCRCCompare = false;

bool KeyMatchesMasks(std::string_view key, const std::vector<std::string>& masks) {
    // Keys from the server may begin with a separator; the inventory's never do.
    const auto levels = [](std::string_view text) {
        std::string path = NormalizePath(text);
        return SplitMask(path.starts_with('\\') ? path.substr(1) : path);
    };
    // The key goes through the same split as the masks, but only the text of its parts is used.
    const std::vector<TMaskPart> parts = levels(key);
    for (const std::string& mask : masks) {
        if (mask.empty())
            continue;
        const std::vector<TMaskPart> patterns = levels(mask);
        // A mask selects only its own depth: "*.frx" has one level and does not match
        // "Reports\a.frx", which has two.
        if (patterns.size() != parts.size())
            continue;
        bool all = true;
        // An empty part in the key matches nothing, not even "*".
        for (size_t i = 0; all && i < parts.size(); ++i)
            all = !parts[i].Text.empty() && patterns[i].Mask.Matches(parts[i].Text);
        if (all)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- TFileInfo

TFileInfo::TFileInfo(std::string AFileName, std::string AFilePath, int64_t ASize,
                     TDateTime AFileTime)
    : FPath(std::move(AFilePath)), FFileName(std::move(AFileName)), FDT(AFileTime), FSize(ASize) {}

// Keeps the whole stat besides the size and time taken from it, because ComputeCRCs passes it to
// the memo together with the path.
TFileInfo::TFileInfo(std::string APath, const TDirEntry& ASearchRec)
    : FPath(std::move(APath)), FFileName(ASearchRec.Name),
      FDT(FileTimeToDateTime(ASearchRec.Stat.MTimeNs)), FSize(ASearchRec.Stat.Size),
      FStat(ASearchRec.Stat) {}

TFileInfo::TFileInfo(const std::string& AFullFileName) {
    const std::string folder = ExtractFileDir(AFullFileName);
    const std::string name = ExtractFileName(AFullFileName);
    TFileStat st;
    if (name.empty() || !GetFileStat(AFullFileName, st) || st.IsDir || st.Size == 0)
        return;
    FPath = folder;
    FFileName = name;
    FDT = FileTimeToDateTime(st.MTimeNs);
    FSize = st.Size;
    FStat = st;
}

uint32_t TFileInfo::CRC32() {
    if (FCRC32 == 0) {
        try {
            FCRC32 = FileCRC32(PathOf(FullPath()), FSize);
        } catch (const std::exception&) {
            // Vanished or unreadable since listing: stays "not computed".
        }
    }
    return FCRC32;
}

bool TFileInfo::TakeCRC32Of(std::string_view contents) {
    // Another size means the bytes are not the file as listed. The caller can then fall back to
    // CRC32(), as ComputeCRCs does.
    if (int64_t(contents.size()) != FSize)
        return false;
    FCRC32 = UpdateCRC32(0, contents);
    return true;
}

bool TFileInfo::Equals(TFileInfo* Obj) {
    if (Obj == this)
        return true;
    if (!Obj)
        return false;
    if (FSize != Obj->FSize)
        return false;
    if (FDT != Obj->FDT)
        return false;
    // The costly test comes last, since it may read both files.
    if (UseCRCCompare && CRC32() != Obj->CRC32())
        return false;
    return true;
}

bool TFileInfo::CompareFilesEquals(const std::string& AFileName1, const std::string& AFileName2,
                                   bool AUseCRC) {
    if (AFileName1.empty() || AFileName2.empty() || !FileExists(AFileName1) ||
        !FileExists(AFileName2))
        return false;
    TFileInfo a(AFileName1), b(AFileName2);
    UseCRCCompare = AUseCRC;
    return a.Equals(&b);
}

// --------------------------------------------------------------- TFilesList

bool TFilesList::BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                               TListingCache* cache) {
    Clear();
    if (!DirectoryExists(ARootDir))
        return false;
    // Every part is tried as a file pattern too, so Reports\*.frx also
    // lists a file named Reports in the root.
    ScanMasks(AMasks, ARootDir, cache,
              [this](const std::vector<TMaskPart>& parts, const std::string& relKey,
                     const std::string& folder, const TDirEntry& e, size_t k) {
                  // For "Reports\*.frx" a file a.frx in Reports arrives with k = 1 and relKey
                  // "Reports"; it is tested against "*.frx" and stored as "Reports\a.frx".
                  if (parts[k].Mask.Matches(e.Name))
                      AddData(JoinKey(relKey, e.Name), std::make_unique<TFileInfo>(folder, e));
              });
    if (Count() == 0)
        return false;
    // Must follow the last AddData, which marks the list unsorted and would send IndexOf back to
    // walking every entry.
    Sort();
    return true;
}

bool TFilesList::BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                               std::unique_ptr<TFilesList>& AList, TListingCache* cache) {
    auto list = std::make_unique<TFilesList>();
    if (!list->BuildFileList(AMasks, ARootDir, cache)) {
        AList.reset();
        return false;
    }
    AList = std::move(list);
    return true;
}

} // namespace cu
