#pragma once
// The update transaction: staged and set-aside files recorded while an engine
// works, committed or rolled back, and what interrupted runs left set right.

#include "platform/TextCase.h"
#include "updater/FileInventory.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

enum TActionUpdate { actCopy = 0, actDelete = 1 };

// Staged copies are named target + ".~new", set-aside files former + ".~del".
inline constexpr const char* NewSuffix = ".~new";
inline constexpr const char* DelSuffix = ".~del";
inline constexpr size_t SuffixLength = 5;
// A patch fetched for a staged copy: staged + ".~pat" + ".~new", so it is
// the transaction's own file too.
inline constexpr const char* PatchSuffix = ".~pat.~new";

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

} // namespace cu
