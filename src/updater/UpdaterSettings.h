#pragma once

#include "lib/MemIniFile.h"
#include "lib/RegParams.h"
#include "lib/XMLNode.h"

#include <memory>
#include <string>
#include <vector>

namespace cu {

// Where the updater's files come from: the update kind, the share paths
// (kept in the registry under RegistryRoot + "Updater"), the resource
// description and the update server's connection settings (given by the
// application server for one run).
class TUpdaterParams : public TParams {
public:
    TUpdaterParams();

    // Creates the process-wide UpdaterParams and loads it; RegistryRoot must
    // be final by then.
    static void Init();

    int _UpdateKind() const { return GetValue("UpdateKind").AsInt32(); }
    void Set_UpdateKind(int value) { SetValue("UpdateKind", int32_t(value)); }
    int ServerUpdateKind() const { return GetValue("ServerUpdateKind").AsInt32(); }
    void SetServerUpdateKind(int value) { SetValue("ServerUpdateKind", int32_t(value)); }
    int CheckUpdate() const { return GetValue("CheckUpdate").AsInt32(); }
    void SetCheckUpdate(int value) { SetValue("CheckUpdate", int32_t(value)); }
    std::string Path() const { return GetValue("Path").AsString(); }
    void SetPath(const std::string& value) { SetValue("Path", value); }
    std::string ExPathes() const { return GetValue("ExPathes").AsString(); }
    void SetExPathes(const std::string& value) { SetValue("ExPathes", value); }

    // The kind in effect: the server's default when the workstation leaves
    // the choice to the server (3) and the server gave one.
    int UpdateKind() const;

    const std::string& ResData() const { return FResData; }
    void SetResData(std::string value) { FResData = std::move(value); }
    const std::string& ConnectionIni() const { return FConnectionIni; }
    void SetConnectionIni(std::string value) { FConnectionIni = std::move(value); }
    bool isTakedServer() const { return FTakedServer; }
    void SetTakedServer(bool value) { FTakedServer = value; }

    // The root element of the resource description.
    void GetResData(TXMLNode& data) const;
    // Names of the components marked REQUIRED="1" (all names when
    // requiredOnly is false).
    static std::vector<std::string> GetResNames(const TXMLNode& data, bool requiredOnly);
    // The client ini file with the connection ini text laid over it, in
    // memory only.
    std::unique_ptr<TMemIniFile> CreateConnectionIniFile() const;

protected:
    void SetDefaults() override;

private:
    std::string FResData;
    std::string FConnectionIni;
    bool FTakedServer = false;
};

// The description used until the server gives one: components INI, UPDATER
// and CLIENT (the client executable, *.OCX, KILLCACHE.BAT, *.BPL).
std::string BuiltInResourceDescription();

extern std::unique_ptr<TUpdaterParams> UpdaterParams;

struct TUpdaterHooks;
// Gives the run sequence the update kind, its storing and the share paths.
void InstallUpdaterParamsPart(TUpdaterHooks& hooks);

} // namespace cu
