#pragma once

#include "updater/UpdateEngineIntf.h"

#include <functional>
#include <memory>
#include <string>

namespace cu {

// What the run sequence reaches in other parts of the program: the client
// environment, the updater parameters, the server session, the engines and the
// settings window. Each part fills its entries once at start (see
// InstallUpdaterParts); tests fill them with their own. An empty entry means
// the part is not in this build, and each use says what happens then.
struct TUpdaterHooks {
    // The program folder with a trailing "/"; empty: the running executable's.
    std::string ProgramDir;

    // Fixes ClientIniPath, the instance names, RegistryRoot, loads the updater
    // parameters and sets ProductTitle. Empty: the product values stay.
    std::function<void(const std::string& clientExePath)> PrepareClientStart;
    // The client instance test without taking its mutex. Empty: not running.
    std::function<bool()> IsClientRunning;

    // Classes of the server-interface library made creatable from its
    // temporary copy, and the copy unloaded at the end. Empty: nothing to do.
    std::function<void(const std::string& libraryPath)> RegisterLibraryClasses;
    std::function<void(const std::string& libraryPath)> UnloadLibrary;

    // The process-wide session: set up from the client ini file; opened and
    // asked for the server's updater parameters; closed. Empty InitServer or
    // DoneServer: nothing to do; empty OpenServer: the connection fails.
    std::function<void()> InitServer;
    std::function<void()> OpenServer;
    std::function<void()> DoneServer;
    // Whether the session is open already. Empty: it is not.
    std::function<bool()> ServerActive;

    // Updater parameters. Empty UpdateKind: kind 0 (from the server); the
    // others: stored kind not written, empty paths.
    std::function<int()> UpdateKind;
    std::function<void(int)> StoreUpdateKind;
    std::function<std::string()> SharePath; // the parameter `Path`
    std::function<std::string()> ExPathes;
    // The first reachable folder of a ";" list, or empty (raising when asked).
    std::function<std::string(const std::string& pathes, bool raise)> LookupPath;

    // Engines. Empty: the run fails with an update error.
    std::function<std::shared_ptr<IUpdateEngine>(const std::string& sharePath, bool exShare)>
        CreateShareEngine;
    std::function<std::shared_ptr<IUpdateEngine>()> CreateServerEngine;

    // Shows the settings window as the main window and runs the main-thread
    // loop until it is closed. Empty: the program says it has no settings
    // window and ends with exit code 3.
    std::function<void()> RunMainForm;
};

TUpdaterHooks& UpdaterHooks();

// Fills UpdaterHooks with the parts this build has.
void InstallUpdaterParts();

} // namespace cu
