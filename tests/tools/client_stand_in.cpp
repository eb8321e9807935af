// Stands in for the client's main program in end-to-end runs of the updater.
// Started without "/AFTERUPDATE" it does what the client does when it finds
// its files out of date: starts the updater beside it unattended, naming
// itself as the process to wait for and passing its own switches on, and
// ends. Started with "/AFTERUPDATE" it was restarted by the updater and
// records how. Both records go to the folder named by CU_CLIENT_RECORD:
//   launched.txt   "updater=<pid>" and the updater's parameter line
//   restarted.txt  "pid=<its id>", "cwd=<working folder>" and one
//                  "arg=<argument>" per line
// Each is written whole under a temporary name and then renamed, so a test
// that sees the file sees all of it.
#include "platform/CommandLine.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "platform/Process.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

bool Record(const std::string& file, const std::string& text) {
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(cu::PathOf(tmp), std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    try {
        cu::MoveFileReplacing(tmp, file);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto folder = cu::GetEnvironmentValue("CU_CLIENT_RECORD");
    if (!folder || folder->empty())
        return 2;
    const std::vector<std::string> args = cu::ProgramArguments(argc, argv);
    if (std::find(args.begin(), args.end(), "/AFTERUPDATE") != args.end()) {
        std::string text = "pid=" + std::to_string(cu::CurrentProcessId()) +
                           "\ncwd=" + cu::PathText(std::filesystem::current_path()) + "\n";
        for (const std::string& a : args)
            text += "arg=" + a + "\n";
        return Record(cu::JoinPath(*folder, "restarted.txt"), text) ? 0 : 1;
    }
    // The client's own line first, then the switches of an unattended run.
    std::string line;
    for (const std::string& a : args)
        line += cu::QuoteArgument(a) + " ";
    line += "/ROOTPROCESS:" + std::to_string(cu::CurrentProcessId()) + " /UPDATEMODE";
    const std::string updater =
        cu::JoinPath(cu::ExtractFileDir(cu::ExecutablePath()), cu::ExecutableName("updater"));
    const int pid = cu::StartProcess(updater, line);
    if (pid == 0)
        return 3;
    return Record(cu::JoinPath(*folder, "launched.txt"),
                  "updater=" + std::to_string(pid) + "\nline=" + line + "\n")
               ? 0
               : 1;
}
