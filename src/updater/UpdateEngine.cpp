/*
 * Prepares the state an update engine works from and supplies the steps it shares with others.
 * Each constructor parses the resource description into FResDataElement, while GetResourcePaths
 * derives file masks from FResData. MoveAside hands its result to the current transaction, which
 * the server engine opens before its first call. StartUpdater needs no engine object: it builds a
 * command line from this process's switches.
 */
#include "updater/UpdateEngine.h"

#include "lib/Log.h"
#include "lib/StringUtils.h"
#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"
#include "nserver/ServerException.h"
#include "platform/FileSystem.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/TextCase.h"
#include "updater/ReleaseCheck.h"
#include "updater/ResourceMasks.h"
#include "updater/Switches.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateTransaction.h"
#include "updater/UpdaterSettings.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace cu {

int TUpdateEngine::MoveAsideSleepMs = 500;

TUpdateEngine::TUpdateEngine(std::string exePath, TXMLNode resData,
                             std::vector<std::string> resNames)
    : FExePath(std::move(exePath)), FResData(std::move(resData)), FResNames(std::move(resNames)) {
    // An empty path stays empty; a slash added to it would name the file system root.
    if (!FExePath.empty() && FExePath.back() != '/')
        FExePath += '/';
    FResDataElement = DOMLoadXML(FResData.Xml(), true);
}

TUpdateEngine::~TUpdateEngine() = default;

TUpdateEngine::TUpdateEngine() : FExePath(GetExePath()) {
    // Must come first, as the lines below dereference UpdaterParams.
    if (!UpdaterParams)
        throw Exception("The updater parameters are not loaded");
    UpdaterParams->GetResData(FResData);
    FResDataElement = DOMLoadXML(FResData.Xml(), true);
    FResNames = TUpdaterParams::GetResNames(FResData, true);
}

std::string TUpdateEngine::GetExePath() {
    return GetProgramDir();
}

// With ";" the text a b;"c;d"; gives four items: a, b, c;d and an empty one.
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter) {
    std::vector<std::string> items;
    auto blank = [&](size_t i) {
        return i < text.size() && static_cast<unsigned char>(text[i]) <= ' ' && text[i] != 0;
    };
    size_t p = 0;
    while (blank(p))
        ++p;
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            // A quote that is never closed takes the rest of the text as its item.
            while (p < text.size()) {
                if (text[p] == '"') {
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' &&
                   text[p] != delimiter)
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (blank(p))
            ++p;
        if (p < text.size() && text[p] == delimiter) {
            // A delimiter as the very last character adds an empty item; one followed by blanks
            // does not.
            if (p + 1 == text.size())
                items.emplace_back();
            do
                ++p;
            while (blank(p));
        }
    }
    return items;
}

// A folder with a blank in its name must be quoted in the list, or it is tried as two items. The
// item is returned as written, not in the normalized form that was tested.
std::string TUpdateEngine::LookupPath(const std::string& Pathes, bool RaiseException) {
    for (const std::string& raw : SplitDelimitedText(Pathes, ';')) {
        const std::string item = Trim(raw);
        if (!item.empty() && DirectoryExists(NormalizeNativePath(item)))
            return item;
    }
    const std::string msg = "Ни один путь из списка " + Pathes + " не доступен. ";
    WriteLog(msg);
    if (RaiseException)
        throw ENError(msg, -1);
    return {};
}

void TUpdateEngine::StartUpdater(bool AInteractive, const std::string& AEngineParams) {
    std::string line = ParamLine();
    AppendDelimited(line, "/ROOTPROCESS:" + std::to_string(CurrentProcessId()), " ");
    if (!AInteractive)
        AppendDelimited(line, "/UPDATEMODE", " ");
    AppendDelimited(line, AEngineParams, " ");
    // Kind 0 is passed when no updater parameters are loaded.
    AppendDelimited(
        line, "/UPDATEKIND:" + std::to_string(UpdaterParams ? UpdaterParams->UpdateKind() : 0),
        " ");
    StartProcess(GetExePath() + ExecutableName("updater"), line);
}

std::vector<std::string>
TUpdateEngine::GetResourcePaths(const std::vector<std::string>& names) const {
    return ResourceMasks(FResData, names);
}

void TUpdateEngine::MoveAside(const std::string& path) {
    // A file that is new to the folder has nothing to set aside, so no change is recorded either.
    if (!FileExists(path))
        return;
    const std::string del = path + DelSuffix;
    // Clears a copy left under that name earlier, so the rename finds the name free.
    if (FileExists(del))
        ForceDeleteFile(del);
    bool moved = false;
    for (int n = 1; n <= 3 && !moved; ++n) {
        moved = RenameFile(path, del);
        if (!moved) {
            // At the default 500 the waits are 500, 1000 and 1500 ms. The third also precedes the
            // error, so a file that cannot be renamed costs about 3 seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(MoveAsideSleepMs * n));
            for (int i = 0; i < 101; ++i)
                MainLoop().pump();
        }
    }
    if (!moved) {
        const std::string msg = "Не удалось обновить файл: " + NormalizeNativePath(path);
        WriteLog(msg);
        throw ENError(msg, -1);
    }
    // Recorded only once the rename has succeeded. The old content stays readable under this name,
    // and ApplyPatches uses it as the base of a patch.
    TUpdaterTransaction::GlobalAddChange(del, actDelete);
}

} // namespace cu
