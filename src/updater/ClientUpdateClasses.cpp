/*
 * Lists the files that masks select under a root, compares single files, and swaps a prepared set
 * of files into place as one transaction. A mask is split at its backslashes and walked one folder
 * level per part, each matching file becoming a record keyed by its relative path. The transaction
 * works on recorded names that carry a suffix: a commit strips it from staged files by renaming,
 * and only then turns to the set-aside files. Rollback reverses those renames. The leftover
 * functions search for the same suffixes on disk, to settle what an interrupted run left there.
 */
#include "updater/ClientUpdateClasses.h"

#include "lib/Log.h"
#include "lib/NSysUtils.h"
#include "nserver/NError.h"
#include "platform/FileMask.h"

#include <cerrno>
#include <cstring>
#include <set>

namespace cu {

bool UseCRCCompare = false;

namespace {

// A mask part may be neither empty nor hold a character that no file name
// may hold.
bool IsValidMaskPart(std::string_view part) {
    // SplitMask keeps empty parts, so a mask such as "Reports\" ends in one and is refused here.
    if (part.empty())
        return false;
    for (const char ch : part) {
        // Without the cast, bytes above 127, as in UTF-8 names, could be negative and fall under
        // the test for control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == '"' || c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' ||
            c == '|')
            return false;
    }
    return true;
}

// "Reports\*.frx" gives "Reports" and "*.frx". Even an empty mask gives one (empty) part, so
// ScanLevel can read parts[0] without a check.
std::vector<std::string> SplitMask(const std::string& mask) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = mask.find('\\', pos);
        parts.push_back(mask.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos)
            return parts;
        pos = end + 1;
    }
}

// The root has an empty key, so keys never start with a separator that was added here.
std::string JoinKey(const std::string& folderKey, const std::string& name) {
    return folderKey.empty() ? name : folderKey + "\\" + name;
}

// The length test must come first: the subtraction is unsigned and would wrap around for a name
// shorter than the suffix.
bool HasSuffix(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           SameText(name.substr(name.size() - suffix.size()), suffix);
}

// Cuts a fixed length without looking at what it cuts, so callers must pass a name that ends in
// one of the suffixes. One length serves both of them.
std::string WithoutSuffix(const std::string& name) {
    return name.substr(0, name.size() >= SuffixLength ? name.size() - SuffixLength : 0);
}

// The masks that find what a transaction leaves beside the files of `masks`.
std::vector<std::string> SuffixedMasks(const std::vector<std::string>& masks,
                                       std::string_view suffix) {
    std::vector<std::string> out;
    for (const std::string& m : masks) {
        if (m.empty())
            continue;
        std::string n = NormalizePath(m);
        // Only the last part names files; the parts before it are folders and must stay without a
        // suffix. In "Reports\*.*" the separator is at 7, so the text from position 8 on is
        // replaced and the result is "Reports\*" plus the suffix.
        const size_t sep = n.rfind('\\');
        const size_t last = sep == std::string::npos ? 0 : sep + 1;
        // "*.*" stands for every name, also one without a dot.
        if (n.compare(last, std::string::npos, "*.*") == 0)
            n.replace(last, std::string::npos, "*");
        out.push_back(n + std::string(suffix));
    }
    return out;
}

[[noreturn]] void RaiseLogged(const std::string& msg) {
    ENError e(msg, -1);
    LogException(e);
    throw e;
}

} // namespace

bool IsTransactionFileName(std::string_view name) {
    return HasSuffix(name, NewSuffix) || HasSuffix(name, DelSuffix);
}

// ---------------------------------------------------------------- TFileInfo

TFileInfo::TFileInfo(std::string AFileName, std::string AFilePath, int64_t ASize,
                     TDateTime AFileTime)
    : FPath(std::move(AFilePath)), FFileName(std::move(AFileName)), FDT(AFileTime), FSize(ASize) {}

TFileInfo::TFileInfo(std::string APath, const TDirEntry& ASearchRec)
    : FPath(std::move(APath)), FFileName(ASearchRec.Name),
      FDT(FileTimeToDateTime(ASearchRec.Stat.MTimeNs)), FSize(ASearchRec.Stat.Size) {}

TFileInfo::TFileInfo(const std::string& AFullFileName) {
    const std::string folder = ExtractFileDir(AFullFileName);
    const std::string name = ExtractFileName(AFullFileName);
    TFileStat st;
    // All checks come before the first assignment, so a failed lookup never leaves a half-filled
    // record.
    if (name.empty() || !GetFileStat(AFullFileName, st) || st.IsDir || st.Size == 0)
        return;
    FPath = folder;
    FFileName = name;
    FDT = FileTimeToDateTime(st.MTimeNs);
    FSize = st.Size;
}

uint32_t TFileInfo::CRC32() {
    // The value is kept once computed, so a later change to the file's content does not show in
    // this record.
    if (FCRC32 == 0) {
        const std::string full = FullPath();
        if (FileExists(full)) {
            try {
                FCRC32 = FileCRC32(full);
            } catch (const std::exception&) {
                // Vanished or unreadable since listing: stays "not computed".
            }
        }
    }
    return FCRC32;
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
    // Comes last because it may read both files in full; a difference in size or time has already
    // settled the answer by then.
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
    // Equals has no parameter for this choice, so it must be stored in the global before the call.
    UseCRCCompare = AUseCRC;
    return a.Equals(&b);
}

// --------------------------------------------------------------- TFilesList

bool TFilesList::BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                               TListingCache* cache) {
    // Cleared before the root is checked, so a missing folder yields an empty list and not the
    // previous content.
    Clear();
    if (!DirectoryExists(ARootDir))
        return false;
    // Used when the caller brings no cache, so that masks sharing folders still list each one once
    // within this call.
    TListingCache own;
    for (const std::string& mask : AMasks) {
        if (mask.empty())
            continue;
        ScanLevel(ARootDir, "", "", SplitMask(NormalizePath(mask)), 0, cache ? *cache : own);
    }
    if (Count() == 0)
        return false;
    // A file selected by two masks is added twice. Sorting brings equal keys together, which
    // FindLeftoverFiles needs to drop repeats.
    Sort();
    return true;
}

bool TFilesList::BuildFileList(const std::vector<std::string>& AMasks, const std::string& ARootDir,
                               std::unique_ptr<TFilesList>& AList, TListingCache* cache) {
    // Filled apart from AList: an invalid mask that throws leaves the caller's list untouched,
    // while an empty result resets it.
    auto list = std::make_unique<TFilesList>();
    if (!list->BuildFileList(AMasks, ARootDir, cache)) {
        AList.reset();
        return false;
    }
    AList = std::move(list);
    return true;
}

// Handles part k of the mask in one folder and recurses for part k + 1. The folder's relative path
// is carried twice: relKey with backslashes for the list's keys, relNative in the form the file
// system takes.
void TFilesList::ScanLevel(const std::string& root, const std::string& relKey,
                           const std::string& relNative, const std::vector<std::string>& parts,
                           size_t k, TListingCache& cache) {
    const std::string& pattern = parts[k];
    // Checked only when the walk reaches the part, so a bad second part raises nothing unless some
    // subfolder matches the first.
    if (!IsValidMaskPart(pattern))
        throw EArgumentException("Invalid characters in search pattern");
    const std::string folder = relNative.empty() ? root : JoinPath(root, relNative);
    auto it = cache.find(folder);
    if (it == cache.end())
        it = cache.emplace(folder, ListFolder(folder)).first;
    // The recursion below adds folders to the cache. That leaves references to existing elements
    // valid, but not necessarily the iterator, so only the reference is used from here on.
    const std::vector<TDirEntry>& entries = it->second;
    // Subfolders first, then files, as the listing walks a level.
    if (k + 1 < parts.size()) {
        for (const TDirEntry& e : entries)
            if (e.Stat.IsDir && MatchesMask(e.Name, pattern))
                ScanLevel(root, JoinKey(relKey, e.Name), JoinPath(relNative, e.Name), parts, k + 1,
                          cache);
    }
    for (const TDirEntry& e : entries)
        if (!e.Stat.IsDir && MatchesMask(e.Name, pattern))
            AddData(JoinKey(relKey, e.Name), std::make_unique<TFileInfo>(folder, e));
}

// ------------------------------------------------------ TUpdaterTransaction

namespace {
std::unique_ptr<TUpdaterTransaction> TransactionInstance;
}

// Null before GlobalInitInstance and after GlobalFreeInstance. The caller does not own the
// pointer, which dies with the next call of either.
TUpdaterTransaction* TUpdaterTransaction::Instance() {
    return TransactionInstance.get();
}

void TUpdaterTransaction::GlobalInitInstance() {
    TransactionInstance = std::make_unique<TUpdaterTransaction>();
}

void TUpdaterTransaction::GlobalFreeInstance() {
    TransactionInstance.reset();
}

void TUpdaterTransaction::GlobalAddChange(const std::string& AFileName, TActionUpdate AAction) {
    // With no current transaction the change is not recorded, whereas commit and rollback create
    // an empty one and so find nothing to do.
    if (TransactionInstance)
        TransactionInstance->AddChange(AFileName, AAction);
}

void TUpdaterTransaction::GlobalCommitChanges() {
    if (!TransactionInstance)
        GlobalInitInstance();
    TransactionInstance->CommitChanges();
}

void TUpdaterTransaction::GlobalRollbackChanges() {
    if (!TransactionInstance)
        GlobalInitInstance();
    TransactionInstance->RollbackChanges();
}

// Takes the name as it stands on disk, suffix included, for both actions; commit and rollback
// derive the program file's name from it.
void TUpdaterTransaction::AddChange(const std::string& AFileName, TActionUpdate AAction) {
    FChangesList.emplace(AFileName, AAction);
}

void TUpdaterTransaction::FlushStagedFiles() {
    // One flush of each file system that holds staged files: measured on
    // 5 000 files, several times faster than a flush per file, and just as
    // durable.
    std::set<std::string> folders;
    for (const auto& [name, action] : FChangesList)
        if (action == actCopy)
            folders.insert(ExtractFileDir(name));
    std::set<int64_t> devices;
    for (const std::string& folder : folders) {
        const int64_t dev = FileSystemId(folder);
        // The insertion succeeds only for the first folder of a device: three folders on one file
        // system cause one flush.
        if (devices.insert(dev).second)
            SyncFileSystem(folder);
    }
}

// Raises when the flush or a rename fails, and does not roll back by itself. No set-aside file has
// been touched at that point, so RollbackChanges can still put the old files back.
void TUpdaterTransaction::CommitChanges() {
    // A staged file must be whole on disk before it takes a program file's
    // name, or a power loss could leave a torn program file behind.
    try {
        FlushStagedFiles();
    } catch (const EOSError& e) {
        RaiseLogged(e.Message);
    }
    std::set<std::string> renamedIn;
    for (const auto& [name, action] : FChangesList) {
        if (action != actCopy)
            continue;
        const std::string target = WithoutSuffix(name);
        if (!RenameFile(name, target))
            RaiseLogged("Не удалось скопировать файл: " + target);
        // Noted only after the rename succeeded, so a rollback undoes just the renames that took
        // place.
        FCommitedChanges.emplace(target, actCopy);
        renamedIn.insert(ExtractFileDir(target));
    }
    for (const std::string& folder : renamedIn) {
        try {
            // A rename is an entry in the folder, which needs its own flush to outlast a power
            // loss. The files already have their names, so a failure is only logged.
            FlushFolder(folder);
        } catch (const std::exception& e) {
            LogException(e);
        }
    }
    // Every new file is in place now: a set-aside file that cannot be deleted
    // is logged and left for a later run, never a reason to undo the commit.
    for (const auto& [name, action] : FChangesList) {
        if (action != actDelete)
            continue;
        try {
            ForceDeleteFile(name);
        } catch (const std::exception& e) {
            ++FFailedDeletions;
            LogException(e);
            WriteLog("Left for a later run: " + name);
        }
    }
}

void TUpdaterTransaction::RollbackChanges() {
    // The new file must give up the name before the set-aside one can take it back.
    for (const auto& [target, action] : FCommitedChanges) {
        (void)action;
        if (FileExists(target))
            RenameFile(target, target + NewSuffix);
        if (FileExists(target + DelSuffix))
            RenameFile(target + DelSuffix, target);
    }
    // Covers set-aside files whose replacement was never renamed in. For those restored by the
    // loop above, the rename finds no source and its result is ignored.
    for (const auto& [name, action] : FChangesList)
        if (action == actDelete)
            RenameFile(name, WithoutSuffix(name));
}

void ForceDeleteFile(const std::string& path) {
    if (!ClearReadOnly(path)) {
        // Saved at once, because building the message may change errno.
        const int err = errno;
        throw EOSError("Cannot change attributes of \"" + path + "\": " + std::strerror(err), err);
    }
    DeleteFile(path);
}

// ------------------------------------------------------------ leftovers

TLeftovers FindLeftoverFiles(const std::vector<std::string>& masks, const std::string& root,
                             TListingCache* cache) {
    // Both suffixes go into one search, so each folder is listed once for the two of them.
    std::vector<std::string> both = SuffixedMasks(masks, DelSuffix);
    for (std::string& m : SuffixedMasks(masks, NewSuffix))
        both.push_back(std::move(m));
    TLeftovers out;
    TFilesList found;
    found.BuildFileList(both, root, cache);
    // A mask part before the last is tried as a file pattern too, so the
    // suffixed masks also list files without the suffix: those are program
    // files and never leftovers.
    for (const auto& entry : found) {
        const std::string path = entry.Data->FullPath();
        auto* list = HasSuffix(path, DelSuffix)   ? &out.SetAside
                     : HasSuffix(path, NewSuffix) ? &out.Staged
                                                  : nullptr;
        // The list is sorted, so a path found through two masks follows itself and comparing with
        // the last entry is enough.
        if (list && (list->empty() || list->back() != path))
            list->push_back(path);
    }
    return out;
}

// A missing program file means the update stopped before the new one was renamed in, so the old
// one gets its name back. If the program file exists, the set-aside copy is surplus and is
// deleted. Only renames and deletions that succeeded are counted.
int RecoverSetAsideFiles(const std::vector<std::string>& setAside) {
    int touched = 0;
    for (const std::string& path : setAside) {
        const std::string original = WithoutSuffix(path);
        TFileStat st;
        if (!GetFileStat(original, st)) {
            if (RenameFile(path, original)) {
                WriteLog("Restored after an interrupted update: " + original);
                ++touched;
            }
        } else if (DeleteFile(path)) {
            WriteLog("Removed after an interrupted update: " + path);
            ++touched;
        }
    }
    return touched;
}

int RemoveLeftoverFiles(const std::vector<std::string>& masks, const std::string& root) {
    int removed = 0;
    for (const char* suffix : {NewSuffix, DelSuffix}) {
        TFilesList found;
        // Runs without a shared cache, so the second suffix is searched in fresh listings, taken
        // after the first round's deletions.
        found.BuildFileList(SuffixedMasks(masks, suffix), root);
        for (const auto& entry : found)
            if (HasSuffix(entry.Key, suffix) && DeleteFile(entry.Data->FullPath()))
                ++removed;
    }
    return removed;
}

} // namespace cu
