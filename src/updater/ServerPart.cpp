/*
 * Fills the updater's hooks with functions that work on the process-wide server session, after
 * registering both transports. The run sequence can then open, query and close the session and
 * create the server engine through the hooks alone.
 */
#include "updater/ServerPart.h"

#include "nserver/Session.h"
#include "transport/HTTPConnection.h"
#include "transport/ORBConnection.h"
#include "updater/UpdateFromServer.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterSettings.h"

namespace cu {

void InstallServerPart(TUpdaterHooks& hooks) {
    RegisterHttpTransport();
    // Every other server mode: the server-interface library.
    RegisterCorbaTransport();
    hooks.InitServer = [] { DefaultServer().Init(static_cast<const TMemIniFile*>(nullptr)); };
    hooks.OpenServer = [] {
        // The session must be open before the parameters can be loaded through it.
        DefaultServer().OpenNoBody();
        TUpdateFromServer::LoadParamsFromServer();
    };
    hooks.DoneServer = [] { DefaultServer().Done(); };
    hooks.ServerActive = [] { return DefaultServer().Active(); };
    // The resource description is read when the engine is created, not at installation, so the
    // engine gets the settings as they stand then.
    hooks.CreateServerEngine = []() -> std::shared_ptr<IUpdateEngine> {
        TXMLNode resData;
        UpdaterParams->GetResData(resData);
        return std::make_shared<TUpdateFromServer>(GetProgramDir(), resData,
                                                   TUpdaterParams::GetResNames(resData, true));
    };
}

} // namespace cu
