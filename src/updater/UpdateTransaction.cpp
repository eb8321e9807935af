/*
 * Makes a set of file changes take effect together or not at all, using names alone. New versions
 * wait beside their targets under NewSuffix and old ones are set aside under DelSuffix; commit
 * renames the first into place and then deletes the second, while rollback reverses the renames.
 * The process has one current transaction, to be created before changes are added and freed after
 * commit or rollback. The leftover functions at the end deal with suffixed files from a run that
 * never got that far.
 */
#include "updater/UpdateTransaction.h"

#include "lib/Log.h"
#include "nserver/ServerException.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "updater/MaskWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace cu {
namespace {

bool HasSuffix(std::string_view name, std::string_view suffix) {
    // The length test comes first because the subtraction would wrap around for a name shorter
    // than the suffix.
    return name.size() >= suffix.size() &&
           SameText(name.substr(name.size() - suffix.size()), suffix);
}

// Cuts by length without looking at what it cuts, so it serves both suffixes but fits only names
// known to carry one. A name shorter than SuffixLength gives an empty string.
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
    // A failed delete matters only while the file is still there; one that vanished in the
    // meantime is as good as removed.
    if (!DeleteFile(staged) && FileExists(staged))
        throw EOSError("Cannot remove the staged file \"" + staged + "\" of an earlier run", 0);
}

// ------------------------------------------------------ TUpdaterTransaction

namespace {
std::unique_ptr<TUpdaterTransaction> TransactionInstance;
}

// Null before GlobalInitInstance and after GlobalFreeInstance.
TUpdaterTransaction* TUpdaterTransaction::Instance() {
    return TransactionInstance.get();
}

void TUpdaterTransaction::GlobalInitInstance() {
    TransactionInstance = std::make_unique<TUpdaterTransaction>();
}

void TUpdaterTransaction::GlobalFreeInstance() {
    TransactionInstance.reset();
}

// Without a current transaction the change is dropped silently, whereas commit and rollback create
// an empty one and find nothing to do. GlobalInitInstance therefore has to come before the first
// change.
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

// The name is that of the file as it lies on disk, suffix included; commit and rollback derive the
// program file's name from it.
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
        // Only the first folder seen on each file system triggers a flush: three folders on two
        // devices make two flushes.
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
    // All copies go before any deletion, because the set-aside files are what a rollback restores
    // from. A rename that fails throws at once and leaves the undoing to the caller's
    // RollbackChanges.
    for (const auto& [name, action] : FChangesList) {
        if (action != actCopy)
            continue;
        const std::string target = WithoutSuffix(name);
        if (!RenameFile(name, target))
            RaiseLogged("Не удалось скопировать файл: " + target);
        // Recorded only after the rename succeeded, so rollback moves back just the files that
        // really took their target's name.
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
            // The share engine checks FailedDeletions() after the commit and sweeps the folder
            // again when it is above zero.
            ++FFailedDeletions;
            LogException(e);
            WriteLog("Left for a later run: " + name);
        }
    }
}

void TUpdaterTransaction::RollbackChanges() {
    for (const auto& [target, action] : FCommitedChanges) {
        (void)action;
        // The new file moves back to its staged name first, which frees the target for the old
        // version and keeps the copy for a later run to reuse. A file that had no old version
        // simply ends up staged again.
        if (FileExists(target))
            RenameFile(target, target + NewSuffix);
        if (FileExists(target + DelSuffix))
            RenameFile(target + DelSuffix, target);
    }
    // Restores the files set aside whose targets were never replaced: plain removals and copies
    // the commit did not reach. Those restored by the loop above no longer exist under this name,
    // so their rename does nothing.
    for (const auto& [name, action] : FChangesList)
        if (action == actDelete)
            RenameFile(name, WithoutSuffix(name));
}

void ForceDeleteFile(const std::string& path) {
    if (!ClearReadOnly(path)) {
        // Copied at once, since building the message could change errno.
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
                      // The mask is tried on the name without its suffix, as a mask for "*.dll"
                      // would not match the staged name itself.
                      if (!IsTransactionFileName(e.Name) ||
                          !parts[k].Mask.Matches(WithoutSuffix(e.Name)))
                          return;
                      found.emplace_back(LowerCaseText(JoinKey(relKey, e.Name)),
                                         JoinPath(folder, e.Name));
                  });
    // Sorting brings a file found through two masks next to its double, which the comparison with
    // the previous entry below relies on.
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
        // A missing original means the run stopped between setting the old file aside and putting
        // the new one in place, so the old one goes back. If the original exists, the set-aside
        // copy has been superseded and is deleted.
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
    // Counts only what really changed; the share engine drops its cached listings when this is
    // above zero.
    return touched;
}

int RemoveLeftoverFiles(const std::vector<std::string>& masks, const std::string& root) {
    // Walks the folder afresh, without a cache. Call it only after a successful commit: before
    // that, a set-aside file may be the sole copy of a program file.
    const TLeftovers found = FindLeftoverFiles(masks, root);
    int removed = 0;
    for (const auto* list : {&found.Staged, &found.SetAside})
        for (const std::string& path : *list)
            if (DeleteFile(path))
                ++removed;
    return removed;
}

} // namespace cu
