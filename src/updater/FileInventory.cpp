#include "updater/FileInventory.h"

#include "lib/Checksums.h"
#include "lib/DateTime.h"
#include "lib/Log.h"
#include "lib/StringUtils.h"
#include "nserver/ServerException.h"
#include "platform/FileBatchReader.h"
#include "platform/FileMask.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <thread>

namespace cu {

bool UseCRCCompare = false;

namespace {

// A mask part may be neither empty nor hold a character that no file name
// may hold.
bool IsValidMaskPart(std::string_view part) {
    if (part.empty())
        return false;
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == '"' || c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' ||
            c == '|')
            return false;
    }
    return true;
}

std::string JoinKey(const std::string& folderKey, const std::string& name) {
    return folderKey.empty() ? name : folderKey + "\\" + name;
}

// A normalized mask split at "\"; empty parts remain parts.
std::vector<TMaskPart> SplitMask(const std::string& mask) {
    std::vector<TMaskPart> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = mask.find('\\', pos);
        std::string text = mask.substr(pos, end == std::string::npos ? end : end - pos);
        TFileMask compiled(text);
        parts.push_back({std::move(text), std::move(compiled)});
        if (end == std::string::npos)
            return parts;
        pos = end + 1;
    }
}

// What a walk does with a file of the level of part k.
using TFileVisit = std::function<void(const std::string& relKey, const std::string& folder,
                                      const TDirEntry& entry, size_t k)>;

// Lists the folder of `relNative` for part k of a mask: subfolders that
// match it are walked for part k+1, then every file of the level is handed
// to `visit`, which does its own matching.
void ScanLevel(const std::string& root, const std::string& relKey, const std::string& relNative,
               const std::vector<TMaskPart>& parts, size_t k, TListingCache& cache,
               const TFileVisit& visit) {
    if (!IsValidMaskPart(parts[k].Text))
        throw EArgumentException("Invalid characters in search pattern");
    const std::string folder = relNative.empty() ? root : JoinPath(root, relNative);
    auto it = cache.find(folder);
    if (it == cache.end())
        it = cache.emplace(folder, ListFolder(folder)).first;
    const std::vector<TDirEntry>& entries = it->second;
    // Subfolders first, then files, as the listing walks a level.
    if (k + 1 < parts.size()) {
        for (const TDirEntry& e : entries)
            if (e.Stat.IsDir && parts[k].Mask.Matches(e.Name))
                ScanLevel(root, JoinKey(relKey, e.Name), JoinPath(relNative, e.Name), parts, k + 1,
                          cache, visit);
    }
    for (const TDirEntry& e : entries)
        if (!e.Stat.IsDir)
            visit(relKey, folder, e, k);
}

// Walks every non-empty mask of `masks` under `root`.
void ScanMasks(const std::vector<std::string>& masks, const std::string& root, TListingCache* cache,
               const std::function<void(const std::vector<TMaskPart>&, const std::string&,
                                        const std::string&, const TDirEntry&, size_t)>& visit) {
    TListingCache own;
    for (const std::string& mask : masks) {
        if (mask.empty())
            continue;
        const std::vector<TMaskPart> parts = SplitMask(NormalizePath(mask));
        ScanLevel(root, "", "", parts, 0, cache ? *cache : own,
                  [&](const std::string& relKey, const std::string& folder, const TDirEntry& e,
                      size_t k) { visit(parts, relKey, folder, e, k); });
    }
}

bool HasSuffix(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           SameText(name.substr(name.size() - suffix.size()), suffix);
}

std::string WithoutSuffix(const std::string& name) {
    return name.substr(0, name.size() >= SuffixLength ? name.size() - SuffixLength : 0);
}

} // namespace

void RaiseLogged(const std::string& msg) {
    ENError e(msg, -1);
    LogException(e);
    throw e;
}

bool IsTransactionFileName(std::string_view name) {
    return HasSuffix(name, NewSuffix) || HasSuffix(name, DelSuffix);
}

void RemoveStagedFile(const std::string& staged) {
    TFileStat st;
    if (!GetFileStat(staged, st) || st.IsDir)
        return;
    if (!DeleteFile(staged) && FileExists(staged))
        throw EOSError("Cannot remove the staged file \"" + staged + "\" of an earlier run", 0);
}

bool KeyMatchesMasks(std::string_view key, const std::vector<std::string>& masks) {
    // Keys from the server may begin with a separator; the inventory's never do.
    const auto levels = [](std::string_view text) {
        std::string path = NormalizePath(text);
        return SplitMask(path.starts_with('\\') ? path.substr(1) : path);
    };
    const std::vector<TMaskPart> parts = levels(key);
    for (const std::string& mask : masks) {
        if (mask.empty())
            continue;
        const std::vector<TMaskPart> patterns = levels(mask);
        if (patterns.size() != parts.size())
            continue;
        bool all = true;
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

TFileInfo::TFileInfo(std::string APath, const TDirEntry& ASearchRec)
    : FPath(std::move(APath)), FFileName(ASearchRec.Name),
      FDT(FileTimeToDateTime(ASearchRec.Stat.MTimeNs)), FSize(ASearchRec.Stat.Size) {}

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
                  if (parts[k].Mask.Matches(e.Name))
                      AddData(JoinKey(relKey, e.Name), std::make_unique<TFileInfo>(folder, e));
              });
    if (Count() == 0)
        return false;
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

void ComputeCRCs(TFilesList& list) {
    // Opening and closing a small file costs more than summing it, so small
    // files are read whole, a batch at a time (one system call per batch
    // where the system allows); the read asks for one byte past the listed
    // size to see a file that grew. The others are read block by block.
    constexpr int64_t wholeBelow = 64 * 1024;
    constexpr size_t chunk = 64;
    std::vector<TFileInfo*> large, small;
    for (int i = 0; i < list.Count(); ++i) {
        TFileInfo* info = list.GetData(i);
        if (!info->HasCRC32() && !IsTransactionFileName(list.Strings(i)))
            (info->Size() < wholeBelow ? small : large).push_back(info);
    }
    // Largest first, so that the last work each thread takes is small and
    // the threads end together.
    std::sort(large.begin(), large.end(),
              [](const TFileInfo* a, const TFileInfo* b) { return a->Size() > b->Size(); });
    const size_t items = large.size() + (small.size() + chunk - 1) / chunk;
    if (items == 0)
        return; // no reader to set up for nothing
    // Reading a file and summing it leave a core idle half the time each;
    // a few threads over the work keep the cores busy. Each record is
    // written by one thread only.
    const size_t threads =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), items});
    std::atomic<size_t> next{0};
    auto work = [&] {
        TFileBatchReader reader;
        std::vector<std::string> paths;
        paths.reserve(chunk); // the requests point into it
        std::vector<TFileBatchReader::TRequest> requests;
        for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
            if (item < large.size()) {
                large[item]->CRC32();
                continue;
            }
            const size_t first = (item - large.size()) * chunk;
            const auto batch =
                std::span(small).subspan(first, std::min(chunk, small.size() - first));
            paths.clear();
            requests.clear();
            for (const TFileInfo* info : batch)
                requests.push_back(
                    {&paths.emplace_back(info->FullPath()), size_t(info->Size()) + 1});
            // What a whole read could not settle (gone, unreadable, changed
            // size) goes the block way, which says why.
            reader.Read(requests, [&](size_t k, std::optional<std::string_view> bytes) {
                if (!bytes || !batch[k]->TakeCRC32Of(*bytes))
                    batch[k]->CRC32();
            });
        }
    };
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
}

// ------------------------------------------------------ TUpdaterTransaction

namespace {
std::unique_ptr<TUpdaterTransaction> TransactionInstance;
}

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
        if (devices.insert(dev).second)
            SyncFileSystem(folder);
    }
}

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
        FCommitedChanges.emplace(target, actCopy);
        renamedIn.insert(ExtractFileDir(target));
    }
    for (const std::string& folder : renamedIn) {
        try {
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
    for (const auto& [target, action] : FCommitedChanges) {
        (void)action;
        if (FileExists(target))
            RenameFile(target, target + NewSuffix);
        if (FileExists(target + DelSuffix))
            RenameFile(target + DelSuffix, target);
    }
    for (const auto& [name, action] : FChangesList)
        if (action == actDelete)
            RenameFile(name, WithoutSuffix(name));
}

void ForceDeleteFile(const std::string& path) {
    if (!ClearReadOnly(path)) {
        const int err = errno;
        throw EOSError("Cannot change attributes of \"" + path + "\": " + std::strerror(err), err);
    }
    DeleteFile(path);
}

// ------------------------------------------------------------ leftovers

TLeftovers FindLeftoverFiles(const std::vector<std::string>& masks, const std::string& root,
                             TListingCache* cache) {
    // A leftover is a staged or set-aside file beside a name the inventory
    // of `masks` would list: one walk, and only names with a suffix are
    // matched at all.
    std::vector<std::pair<std::string, std::string>> found; // folded key, full path
    if (DirectoryExists(root))
        ScanMasks(masks, root, cache,
                  [&](const std::vector<TMaskPart>& parts, const std::string& relKey,
                      const std::string& folder, const TDirEntry& e, size_t k) {
                      if (!IsTransactionFileName(e.Name) ||
                          !parts[k].Mask.Matches(WithoutSuffix(e.Name)))
                          return;
                      found.emplace_back(LowerCaseText(JoinKey(relKey, e.Name)),
                                         JoinPath(folder, e.Name));
                  });
    std::sort(found.begin(), found.end());
    TLeftovers out;
    for (size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && found[i].second == found[i - 1].second)
            continue; // two masks that list the same file
        const std::string& path = found[i].second;
        (HasSuffix(path, DelSuffix) ? out.SetAside : out.Staged).push_back(path);
    }
    return out;
}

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
    const TLeftovers found = FindLeftoverFiles(masks, root);
    int removed = 0;
    for (const auto* list : {&found.Staged, &found.SetAside})
        for (const std::string& path : *list)
            if (DeleteFile(path))
                ++removed;
    return removed;
}

} // namespace cu
