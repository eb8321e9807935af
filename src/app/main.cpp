#include "app/GraphicalUi.h"
#include "app/text/TextUi.h"
#include "lib/Log.h"
#include "nserver/ShowException.h"
#include "nserver/UserErrorText.h"
#include "platform/HeapReuse.h"
#include "platform/InstanceChannel.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "uiseam/AppMessageBox.h"
#include "updater/ProgramRun.h"
#include "updater/Switches.h"
#include "updater/UpdaterHooks.h"
#include "updater/UpdaterProductVars.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "Usage: updater [switches]\n"
    "Brings the client's program folder up to date and starts the client again.\n"
    "Without /UPDATEMODE the settings window opens; on a terminal it asks with\n"
    "numbered prompts. The end of the user's session ends the run in order.\n"
    "\n"
    "  /UPDATEMODE            unattended update requested by the client; the\n"
    "                         client is started again afterwards\n"
    "  /ROOTPROCESS:<pid>     client process to wait for before updating\n"
    "  /UPDATEKIND:<n>        update kind; stored for later runs in update mode\n"
    "  /UPDATESHAREPATH:<dir> shared folder to update from (update kind 4)\n"
    "  /INI:<file>            client ini file (default: Yul2Clnt.ini in the\n"
    "                         program folder)\n"
    "  /PREFIX:<text>         instance prefix (mutex, registry, cache and log names)\n"
    "  /REGNAME:<text>        registry name, joined with the prefix\n"
    "  /CACHE:<text>          cache name, joined with the prefix\n"
    "  /INSTANCE              do not check for a running client instance\n"
    "  --text                 messages and progress on the terminal, no windows\n"
    "  --help, /?             this text\n"
    "\n"
    "Switch names ignore letter case. The client receives every switch given\n"
    "here except /UPDATEMODE, followed by /AFTERUPDATE.\n"
    "\n"
    "Exit codes: 0 the folder is up to date (or nothing was to be done, or the\n"
    "run ended silently: another updater runs, the session ends); 1 an error\n"
    "nothing handled (no client ini file); 2 an unattended run (/UPDATEMODE)\n"
    "whose update failed or was given up (also when the settings window opened\n"
    "after a failed connection and was closed without an update);\n"
    "3 the run needs the settings window and this build has none.\n"
    "Log: ClientUpdater/ClientLog/YulBoot.log in the user's application-data folder\n"
    "(~/.local/share on Linux, %APPDATA% on Windows).\n";

} // namespace

int main(int argc, char** argv) {
    cu::KeepFreedBuffersForReuse();
    bool text = false;
    // On Windows the arguments come from the wide command line: the ANSI argv
    // loses what the code page cannot hold.
    const std::vector<std::string> given = cu::ProgramArguments(argc, argv);
    std::vector<const char*> args{argc > 0 ? argv[0] : "updater"};
    for (const std::string& arg : given) {
        if (arg == "--help" || arg == "/?") {
            cu::AttachParentConsole();
            std::fputs(Usage, stdout);
            return 0;
        }
        // Our own switch: not forwarded to the client.
        if (arg == "--text")
            text = true;
        else
            args.push_back(arg.c_str());
    }

    // Until the client environment watches for it, the end of the session
    // would end the process unseen: it is logged once the log is there.
    cu::WatchSessionEnd([] { cu::WriteLogOnceReady("System shutdown signal received."); });
    cu::InitUpdaterVars();
    cu::InitParamList(static_cast<int>(args.size()), args.data());

    std::shared_ptr<void> ui;
    if (!text && cu::GraphicalUiAvailable())
        ui = cu::InstallGraphicalUi(argc, argv);
    // Also when the windows cannot be had after all.
    if (!ui) {
        cu::AttachParentConsole();
        cu::InstallTextUi();
    }
    cu::InstallUpdaterParts();
    cu::SetPostedErrorHandler(cu::ReportException);

    try {
        return cu::TMainForm::Start();
    } catch (const std::exception& e) {
        // Nothing above handled it: the report of last resort, with the
        // message meant for the user (the log has the rest).
        try {
            cu::ShowAppMessage(cu::ErrorText(e), cu::MB_ICONERROR);
        } catch (...) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        return 1;
    }
}
