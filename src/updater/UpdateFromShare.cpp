#include "updater/UpdateFromShare.h"

#include "lib/Log.h"
#include "nserver/ServerException.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "platform/TextCase.h"
#include "uiseam/ProgressWindow.h"
#include "updater/DiskReserve.h"
#include "updater/ReleaseCheck.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"

namespace cu {

namespace {

[[noreturn]] void RaiseUpdateError(const std::string& msg) {
    WriteLog(msg);
    throw ENError(msg, -1);
}

const char* const UpdateCaption = "Обновление файлов программы";
const char* const UpdateStatus = "Процесс обновления..";
const char* const CopyingFile = "Копируется файл: ";
const char* const DeletingFile = "Удаляется файл: ";

} // namespace

TUpdateFromShare::TUpdateFromShare(const std::string& AUpdatePath, bool AExShare)
    : FUpdatePath(NormalizeNativePath(AUpdatePath)), FExShare(AExShare) {}

TUpdateFromShare::TUpdateFromShare(std::string exePath, TXMLNode resData,
                                   std::vector<std::string> resNames,
                                   const std::string& AUpdatePath, bool AExShare)
    : TUpdateEngine(std::move(exePath), std::move(resData), std::move(resNames)),
      FUpdatePath(NormalizeNativePath(AUpdatePath)), FExShare(AExShare) {}

TUpdateFromShare::~TUpdateFromShare() = default;

bool TUpdateFromShare::IsUpdateNeeded() {
    SyncFolders(GetResourcePaths(FResNames), &TUpdateFromShare::MarkUpdateNeeded);
    return FIsUpdate;
}

void TUpdateFromShare::MarkUpdateNeeded(const std::string&, TActionUpdate) {
    FIsUpdate = true;
}

void TUpdateFromShare::SyncFolders(const std::vector<std::string>& masks, THandler handler) {
    if (FUpdatePath.empty())
        return;
    FIsUpdate = false;
    if (!DirectoryExists(FUpdatePath))
        RaiseUpdateError("Указанный путь: " + FUpdatePath + " не доступен. ");
    const std::string noFiles = "Папка: " + FUpdatePath + " не содержит необходимых файлов.";
    if (!FileExists(KeyToNativePath(FUpdatePath, "servintf.dll")))
        RaiseUpdateError(noFiles);
    std::unique_ptr<TFilesList> source, local;
    if (FShareInventory.valid())
        source = FShareInventory.get();
    else
        TFilesList::BuildFileList(masks, FUpdatePath, source);
    if (!source)
        RaiseUpdateError(noFiles);
    TFilesList::BuildFileList(masks, FExePath, local, FLocalListing);

    // Files named like the transaction's own staged and set-aside files are
    // its business: never copied as program files, never removed as such.
    // A local entry that a share entry has met is marked rather than deleted
    // from the list, which would move the rest of it each time.
    std::vector<char> met(size_t(local ? local->Count() : 0), 0);
    auto firstUnmet = [&](const std::string& key) {
        int i = local ? local->IndexOf(key) : -1;
        while (i >= 0 && i < local->Count() && met[size_t(i)])
            i = i + 1 < local->Count() && SameText(local->Strings(i + 1), key) ? i + 1 : -1;
        return i;
    };
    std::vector<std::string> changed;
    for (const auto& entry : *source) {
        if (IsTransactionFileName(entry.Key))
            continue;
        const int i = firstUnmet(entry.Key);
        if (i >= 0) {
            if (!entry.Data->Equals(local->GetData(i)))
                changed.push_back(entry.Key);
            met[size_t(i)] = 1;
        } else {
            changed.push_back(entry.Key);
        }
    }
    std::vector<std::string> removed;
    for (size_t i = 0; i < met.size(); ++i)
        if (!met[i] && !IsTransactionFileName(local->Strings(int(i))))
            removed.push_back(local->Strings(int(i)));

    if (FProgress)
        FProgress->SetMax(int(changed.size() + removed.size()));
    for (const std::string& key : changed)
        (this->*handler)(key, actCopy);
    for (const std::string& key : removed)
        (this->*handler)(key, actDelete);
}

void TUpdateFromShare::UpdateFiles(const std::vector<std::string>& names) {
    FProgress.reset();
    const std::vector<std::string> masks = GetResourcePaths(names);
    struct Cleanup {
        TUpdateFromShare* self;
        ~Cleanup() {
            TUpdaterTransaction::GlobalFreeInstance();
            self->FProgress.reset();
            self->FLocalListing = nullptr;
            self->FShareInventory = {}; // waits for a listing still running
        }
    } cleanup{this};
    if (!FUpdatePath.empty() && DirectoryExists(FUpdatePath))
        FShareInventory = std::async(std::launch::async, [path = FUpdatePath, masks] {
            std::unique_ptr<TFilesList> list;
            TFilesList::BuildFileList(masks, path, list);
            return list;
        });
    if (ShowProgress) {
        FProgress = TProgForm::Create();
        FProgress->SetCaption(UpdateCaption);
        FProgress->SetStatusText(UpdateStatus);
        FProgress->Show();
        FProgress->Repaint();
    }
    TUpdaterTransaction::GlobalInitInstance();
    TListingCache listing;
    TLeftovers leftovers;
    try {
        // A run that was cut off may have left program files set aside: put
        // them back before anything is compared.
        leftovers = FindLeftoverFiles(masks, FExePath, &listing);
        if (RecoverSetAsideFiles(leftovers.SetAside) > 0)
            listing.clear();
        FRelease = TReleaseCheck::Begin([this] {
            return TSignedManifest{
                ReadFileUpTo(KeyToNativePath(FUpdatePath, ManifestFileName), MaxManifestBytes),
                ReadFileUpTo(KeyToNativePath(FUpdatePath, ManifestSignatureName),
                             MaxSignatureBytes)};
        });
        FLocalListing = &listing;
        SyncFolders(masks, &TUpdateFromShare::ProcessEntry);
        FLocalListing = nullptr;
        if (FRelease)
            FRelease->CheckStaged(TUpdaterTransaction::Instance()->Changes());
        TUpdaterTransaction::GlobalCommitChanges();
    } catch (...) {
        TUpdaterTransaction::GlobalRollbackChanges();
        throw;
    }
    // The folder now equals the share: staged copies of earlier runs are of
    // no more use, and set-aside files whose deletion failed get a new try.
    if (!leftovers.Staged.empty() || !leftovers.SetAside.empty() ||
        TUpdaterTransaction::Instance()->FailedDeletions() > 0)
        RemoveLeftoverFiles(masks, FExePath);
}

void TUpdateFromShare::ProcessEntry(const std::string& key, TActionUpdate action) {
    if (FRelease && !FRelease->Allows(action, key))
        return;
    const std::string status = (action == actCopy ? CopyingFile : DeletingFile) + key;
    if (FProgress)
        FProgress->SetStatus(status);
    WriteLog(status);
    if (action == actCopy)
        CopyFromShare(key);
    else
        MoveAside(KeyToNativePath(FExePath, key));
}

void TUpdateFromShare::CopyFromShare(const std::string& key) {
    const std::string source = KeyToNativePath(FUpdatePath, key);
    const std::string target = KeyToNativePath(FExePath, key);
    const std::string staged = target + NewSuffix;
    ForceDirectories(ExtractFileDir(target));
    if (FRelease)
        FRelease->Expect(staged, key);
    // A staged copy equal to the share's file (from an earlier run that did
    // not finish) is used as it is, but still takes the program file's place
    // at commit; skipping it would leave the old version for good.
    if (TFileInfo::CompareFilesEquals(source, staged, false)) {
        MoveAside(target);
        TUpdaterTransaction::GlobalAddChange(staged, actCopy);
        return;
    }
    // A replaced file keeps its mode; a new one takes the share file's.
    std::optional<uint32_t> mode;
    TFileStat st;
    if (GetFileStat(target, st) && !st.IsDir)
        mode = st.Mode;
    // The same reserve as a download from the server keeps.
    if (TFileStat from; GetFileStat(source, from))
        CheckDiskReserve(ExtractFileDir(target), key, from.Size);
    MoveAside(target);
    try {
        RemoveStagedFile(staged);
        CopyFileKeepTime(source, staged, mode);
    } catch (const std::exception& e) {
        LogException(e);
        RaiseUpdateError("Не удалось обновить файл: " + key);
    }
    TUpdaterTransaction::GlobalAddChange(staged, actCopy);
}

void InstallShareEnginePart(TUpdaterHooks& hooks) {
    hooks.CreateShareEngine = [](const std::string& sharePath, bool exShare) {
        return std::make_shared<TUpdateFromShare>(sharePath, exShare);
    };
    hooks.LookupPath = &TUpdateEngine::LookupPath;
}

} // namespace cu
