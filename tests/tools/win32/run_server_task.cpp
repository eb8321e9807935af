// Runs one task of an update-server as a background job whose status window
// the user waits in, as a client form does, for the tests of the native
// windows (tests/winwindows):
//   run_server_task URL TASK-XML
// Prints, once the job has ended, "ended <milliseconds> data <bytes>" or
// "ended <milliseconds> error <message>".
#include "app/GraphicalUi.h"
#include "lib/MemIniFile.h"
#include "lib/XMLDom.h"
#include "nserver/ServerTask.h"
#include "nserver/Session.h"
#include "platform/Process.h"
#include "transport/HTTPConnection.h"
#include "uiseam/AppMessageBox.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: run_server_task URL TASK-XML\n");
        return 2;
    }
    try {
        const std::shared_ptr<void> ui = cu::InstallGraphicalUi(argc, argv);
        cu::SetAppTitle("run_server_task");
        cu::RegisterHttpTransport();
        cu::TMemIniFile ini;
        ini.WriteString("SERVER", "ServerMode", "http");
        ini.WriteString("HTTP", "URL", argv[1]);
        cu::TNServer session;
        session.Init(&ini);
        session.OpenNoBody();

        const cu::TXMLNode doc = cu::DOMLoadXML(argv[2], true);
        cu::TNServerTask task(&session, doc);
        const auto start = std::chrono::steady_clock::now();
        std::string data, error;
        cu::INServerJobPtr job;
        // Returns once the status window is closed: by "Отмена", which
        // cancels the job, or by the job's end.
        task.Exec(
            false, cu::ExecStatusWindow | cu::ExecModal | cu::ExecCancelButton,
            [&](const cu::INServerJobPtr& j, const cu::INServerErrorPtr& e, bool&) {
                if (e) {
                    error = e->GetMessage();
                    e->SetHandled(true);
                } else {
                    data = j->GetResultData();
                }
            },
            job);
        if (job)
            job->Wait();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("ended %lld %s\n", static_cast<long long>(ms),
                    error.empty() ? ("data " + std::to_string(data.size())).c_str()
                                  : ("error " + error).c_str());
        // Said before the session ends: its logout may be a delayed job too.
        std::fflush(stdout);
        session.Done();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "run_server_task: %s\n", e.what());
        return 1;
    }
}
