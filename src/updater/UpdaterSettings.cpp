/*
 * Keeps the update parameters as named values with defaults, and the resource description,
 * connection text and server flag as plain fields. Init creates the global object and loads it.
 * The hooks look that global up at each call, so they can be installed before Init and answer kind
 * 0 or empty paths until then.
 */
#include "updater/UpdaterSettings.h"

#include "lib/BuiltInResources.h"
#include "lib/ProductVars.h"
#include "lib/XMLLookup.h"
#include "updater/UpdaterHooks.h"

namespace cu {

std::unique_ptr<TUpdaterParams> UpdaterParams;

std::string BuiltInResourceDescription() {
    return BuiltInResData(ClientExeName);
}

// ClientExeName must be set before construction, since it selects the built-in description.
TUpdaterParams::TUpdaterParams() : FResData(BuiltInResourceDescription()) {
    SetCurrentSection("Updater");
}

void TUpdaterParams::Init() {
    UpdaterParams = std::make_unique<TUpdaterParams>();
    UpdaterParams->Load();
}

void TUpdaterParams::SetDefaults() {
    SetValue("UpdateKind", 3);
    SetValue("ServerUpdateKind", 1);
    SetValue("CheckUpdate", 1);
    SetValue("Path", "");
    SetValue("ExPathes", "");
}

// With a stored 3 and a server kind of 1 the result is 1 once FTakedServer is set, and 3 before
// that; a stored 0 is returned as it is.
int TUpdaterParams::UpdateKind() const {
    const int kind = _UpdateKind();
    return FTakedServer && kind == 3 ? ServerUpdateKind() : kind;
}

void TUpdaterParams::GetResData(TXMLNode& data) const {
    data = XMLLoadRoot(FResData);
}

// Without a RESOURCE child the list is empty. With requiredOnly, a component lacking the REQUIRED
// attribute is left out.
std::vector<std::string> TUpdaterParams::GetResNames(const TXMLNode& data, bool requiredOnly) {
    std::vector<std::string> names;
    TXMLNode list;
    if (!XMLFindChild(data, "RESOURCE", list))
        return names;
    for (const TXMLNode& component : XMLChildElements(list)) {
        std::string required;
        if (!requiredOnly || (XMLGetAttrStr(component, "REQUIRED", required) && required == "1"))
            names.push_back(XMLAttr(component, "NAME").AsString());
    }
    return names;
}

std::unique_ptr<TMemIniFile> TUpdaterParams::CreateConnectionIniFile() const {
    auto ini = std::make_unique<TMemIniFile>(ClientIniPath);
    TMemIniFile over;
    // Keys of the connection text replace equal ones from the file; the file's other keys stay.
    over.SetText(FConnectionIni);
    for (const auto& section : over.ReadSections())
        for (const auto& key : over.ReadSection(section))
            ini->WriteString(section, key, over.ReadString(section, key));
    return ini;
}

void InstallUpdaterParamsPart(TUpdaterHooks& hooks) {
    hooks.UpdateKind = [] { return UpdaterParams ? UpdaterParams->UpdateKind() : 0; };
    hooks.StoreUpdateKind = [](int kind) {
        if (UpdaterParams)
            UpdaterParams->Set_UpdateKind(kind);
    };
    hooks.SharePath = [] { return UpdaterParams ? UpdaterParams->Path() : std::string(); };
    hooks.ExPathes = [] { return UpdaterParams ? UpdaterParams->ExPathes() : std::string(); };
}

} // namespace cu
