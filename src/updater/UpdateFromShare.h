#pragma once

#include "updater/FileInventory.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateTransaction.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace cu {

class TProgForm;

// Brings the program folder up to date from a folder holding a complete copy
// of the client's files: copies what is new or differs, removes what the
// share no longer has, all inside the update transaction.
class TUpdateFromShare : public TUpdateEngine {
public:
    // The program folder and description as TUpdateEngine() finds them.
    TUpdateFromShare(const std::string& AUpdatePath, bool AExShare);
    TUpdateFromShare(std::string exePath, TXMLNode resData, std::vector<std::string> resNames,
                     const std::string& AUpdatePath, bool AExShare);
    ~TUpdateFromShare() override;

    bool IsUpdateNeeded() override;
    void UpdateFiles(const std::vector<std::string>& names) override;
    std::string GetEngineParams() override { return "/UPDATESHAREPATH:" + FUpdatePath; }

    using THandler = void (TUpdateFromShare::*)(const std::string& key, TActionUpdate action);
    // Compares the share with the program folder for `masks` and hands every
    // key to copy, then every key to remove, to `handler`.
    void SyncFolders(const std::vector<std::string>& masks, THandler handler);

    const std::string& UpdatePath() const { return FUpdatePath; }
    bool ExShare() const { return FExShare; }

private:
    void MarkUpdateNeeded(const std::string& key, TActionUpdate action);
    void ProcessEntry(const std::string& key, TActionUpdate action);
    void CopyFromShare(const std::string& key);

    std::string FUpdatePath;
    bool FExShare = false;
    bool FIsUpdate = false;
    std::unique_ptr<TProgForm> FProgress;
    // Listings of the program folder made before the update, reused by its
    // inventory.
    TListingCache* FLocalListing = nullptr;
    // The share's inventory, listed on its own thread while the program
    // folder is looked at.
    std::future<std::unique_ptr<TFilesList>> FShareInventory;
};

struct TUpdaterHooks;
// Gives the run sequence the share engine and the choice among share folders.
void InstallShareEnginePart(TUpdaterHooks& hooks);

} // namespace cu
