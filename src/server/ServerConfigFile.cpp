/*
 * Turns a settings file into ordinary command line switches, so that the option parser needs no
 * second syntax. ExpandServerConfig walks the arguments, copies the plain ones and splices in what
 * ReadServerConfig returns for each settings file. Only the form of a key is checked here; whether
 * such a switch exists and whether its value fits is left to the parser. A settings file cannot
 * name another, so one pass is enough and no cycle can arise.
 */
#include "server/ServerConfigFile.h"

#include "lib/StringUtils.h"
#include "platform/Exception.h"

#include <fstream>

namespace cu {
namespace {

// Far above any real settings file; a wrong path (a device, a huge file)
// fails fast instead of being read whole.
constexpr std::uintmax_t MaxConfigSize = 64 * 1024;

} // namespace

std::vector<std::string> ReadServerConfig(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    // A directory or a missing file shows up in ec, a file without read permission in the stream
    // state, so both are tested before the size is used.
    if (ec || !in)
        throw Exception("cannot read the settings file " + file.string());
    if (size > MaxConfigSize)
        throw Exception("the settings file " + file.string() + " is larger than " +
                        std::to_string(MaxConfigSize) + " bytes");
    std::vector<std::string> switches;
    std::string line;
    // The number counts every line, skipped ones too, so that it matches what an editor shows.
    for (int no = 1; std::getline(in, line); ++no) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        const auto where = [&] { return file.string() + ":" + std::to_string(no) + ": "; };
        std::string value;
        const std::string key = Trim(SplitStr(text, value, '='));
        // The search for "=" tells "quiet", which is refused, from "quiet=", which passes with an
        // empty value. Refusing a leading dash catches "--listen=..." copied from a command line.
        if (text.find('=') == std::string::npos || key.empty() ||
            key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos ||
            key.front() == '-')
            throw Exception(where() + "expected KEY=VALUE with KEY a switch without \"--\"");
        // Settings describe the service; what only makes sense typed by hand
        // (and a file naming another) stays on the command line.
        if (key == "config" || key == "help" || key == "password-hash")
            throw Exception(where() + "\"" + key + "\" cannot be set in a settings file");
        // The line "listen = :8080" becomes "--listen=:8080". Keeping key and value in one
        // argument means an empty value cannot swallow the switch after it.
        switches.push_back("--" + key + "=" + Trim(value));
    }
    return switches;
}

std::vector<std::string> ExpandServerConfig(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string file;
        if (args[i] == "--config") {
            if (i + 1 >= args.size())
                throw Exception("--config needs a value");
            // Stepping the index here consumes the file name, so the loop does not copy it as an
            // argument of its own.
            file = args[++i];
        } else if (args[i].starts_with("--config=")) {
            // The prefix "--config=" is 9 characters long; an empty name after it fails in
            // ReadServerConfig.
            file = args[i].substr(9);
        } else {
            out.push_back(args[i]);
            continue;
        }
        const auto switches = ReadServerConfig(file);
        out.insert(out.end(), switches.begin(), switches.end());
    }
    return out;
}

} // namespace cu
