/*
 * Holds the logic behind the settings window: which components it shows, when OK is available, and
 * what OK does. StoreSettingsAndRun writes the choices to the shared UpdaterParams, opens the
 * server session if the chosen kind needs one, then runs the update. Its result tells the window
 * whether the update went through. TMainWindowScope keeps a close callback installed for as long
 * as it lives.
 */
#include "updater/SettingsChoice.h"

#include "lib/Log.h"
#include "lib/XMLDom.h"
#include "nserver/Session.h"
#include "nserver/UserErrorText.h"
#include "platform/Exception.h"
#include "uiseam/AppMessageBox.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

namespace cu {
namespace {

// A missing attribute reads as empty text, so it simply fails the comparisons made below.
std::string AttrText(const TXMLNode& node, const char* name) {
    const Variant value = node.Attribute(name);
    return value.IsNull() ? std::string() : value.AsString();
}

} // namespace

std::vector<TSettingsComponent> SettingsComponents() {
    std::vector<TSettingsComponent> components;
    const TDOMElement root = DOMLoadXML(UpdaterParams->ResData(), true);
    const TDOMElement list = DOMFindChild(root, "RESOURCE");
    // The components are the RESOURCE elements inside the outer RESOURCE; without that outer
    // element the list is empty.
    for (TDOMElement component = list ? DOMFindChild(list, "RESOURCE") : TDOMElement(); component;
         component = DOMNextSibling(component)) {
        // The component named UPDATER is left out of the list; the comparison is case-sensitive.
        if (AttrText(component, "NAME") == "UPDATER")
            continue;
        components.push_back(
            {AttrText(component, "CAPTION"), AttrText(component, "REQUIRED") == "1"});
    }
    return components;
}

// Kind 1 needs `path`, kind 4 needs `exPathes` and kind 2 needs neither; for any other kind OK
// stays unavailable. At least one component must be checked as well.
bool SettingsOkAvailable(int kind, const std::string& path, const std::string& exPathes,
                         int countChecked) {
    const bool source =
        (kind == 1 && !path.empty()) || kind == 2 || (kind == 4 && !exPathes.empty());
    return countChecked >= 1 && source;
}

// The settings are stored first and stay stored when connecting or updating fails.
bool StoreSettingsAndRun(int kind, const std::string& path, const std::string& exPathes) {
    UpdaterParams->Set_UpdateKind(kind);
    UpdaterParams->SetPath(path);
    UpdaterParams->SetExPathes(exPathes);

    TUpdaterHooks& hooks = UpdaterHooks();
    // Only kind 2 needs the session, and one that is already active is reused. A ServerActive hook
    // that is not set counts as inactive.
    if (kind == 2 && !(hooks.ServerActive && hooks.ServerActive())) {
        try {
            if (!hooks.OpenServer)
                throw Exception("The application server session is not available");
            // Thrown inside the try so that a missing hook is logged and shown like any failed
            // connection.
            hooks.OpenServer();
        } catch (const EAbort&) {
            return false; // declined on the way: nothing more to say
        } catch (const std::exception& e) {
            LogException(e);
            const std::string head = UpdaterParams->ConnectionIni().empty()
                                         ? "Не удалось подключиться к серверу приложения. "
                                         : "Не удалось подключиться к серверу обновлений.";
            ShowAppMessage(head + "\r\r" + ErrorText(e), MB_ICONERROR);
            return false;
        }
    }
    try {
        RunUpdate(true);
        return true;
    } catch (const std::exception&) {
        // RunUpdate has reported it; the window stays for another try.
        return false;
    }
}

// The scope must not outlive what `close` captures, since the hook may call it until the
// destructor clears it.
TMainWindowScope::TMainWindowScope(std::function<void()> close) {
    SetCloseMainWindowHook(std::move(close));
}

TMainWindowScope::~TMainWindowScope() {
    SetCloseMainWindowHook(nullptr);
}

} // namespace cu
