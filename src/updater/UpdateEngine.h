#pragma once

#include "lib/XMLNode.h"
#include "updater/UpdateEngineIntf.h"

#include <memory>
#include <string>
#include <vector>

namespace cu {

class TReleaseCheck;

// What both engines share: the program folder, the resource description and
// the required components, the choice of a reachable share, the masks of
// components, and setting a program file aside before it changes.
class TUpdateEngine : public IUpdateEngine {
public:
    // The program folder of the running updater and the resource
    // description of the updater parameters.
    TUpdateEngine();
    // `exePath` is the program folder; `resNames` the required components of
    // the description `resData`.
    TUpdateEngine(std::string exePath, TXMLNode resData, std::vector<std::string> resNames);
    ~TUpdateEngine() override;

    std::vector<std::string> GetResourceNames() override { return FResNames; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    std::string GetEngineParams() override { return {}; }

    // Folder of the running executable with a trailing separator.
    static std::string GetExePath();
    // First folder of a ";"-list that exists; empty (or an ENError with
    // RaiseException) when none does.
    static std::string LookupPath(const std::string& Pathes, bool RaiseException);

    // Starts the updater as a client does, with this process's switches.
    static void StartUpdater(bool AInteractive, const std::string& AEngineParams);

    // File masks of the named components, each once.
    std::vector<std::string> GetResourcePaths(const std::vector<std::string>& names) const;
    // Sets a program file aside under its name + ".~del" and records it.
    void MoveAside(const std::string& path);

    const std::string& ExePath() const { return FExePath; }

    // Pause after the n-th failed try of MoveAside is n times this; tests
    // shorten it.
    static int MoveAsideSleepMs;

protected:
    std::string FExePath;
    TXMLNode FResData;
    TXMLNode FResDataElement;
    std::vector<std::string> FResNames;
    // The signed release the update takes, when this machine pins a key.
    std::unique_ptr<TReleaseCheck> FRelease;
};

// Splits a list by the delimited-text rules: items end at ";" and at blanks
// or control characters, unless enclosed in double quotes (a doubled quote
// inside stands for one).
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter);

} // namespace cu
