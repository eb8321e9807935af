/*
 * Serves the settings of the client ini file from one sorted list that is filled on demand. The
 * public functions take gLock first and then use the helpers, which touch gLines and gBuilt
 * without locking and so must run with the lock held. EnsureBuilt calls Build on the first lookup;
 * a lookup then scans the list, and the reset makes the next one read the file again.
 */
#include "nserver/ClientIniParams.h"

#include "lib/MemIniFile.h"
#include "lib/ProductVars.h"
#include "platform/Exception.h"
#include "platform/PathText.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace cu {
namespace {

std::mutex gLock;
bool gBuilt = false;
std::vector<std::string> gLines;

std::string_view NameOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

// Compares whole lines, not names: "Port=1" and "Port=2" both stay, and a lookup of Port gets "1"
// because that line sorts first. A later section therefore adds to an earlier one without
// overriding it.
void Add(const std::string& line) {
    auto it = std::lower_bound(
        gLines.begin(), gLines.end(), line,
        [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    if (it == gLines.end() || CompareText(*it, line) != 0)
        gLines.insert(it, line);
}

// The pointer goes into gLines and is valid only until the next insert or erase.
const std::string* Find(std::string_view name) {
    for (const auto& line : gLines)
        if (SameText(NameOf(line), name))
            return &line;
    return nullptr;
}

std::string ValueOf(const std::string* line) {
    if (!line)
        return {};
    const size_t eq = line->find('=');
    return eq == std::string::npos ? std::string() : line->substr(eq + 1);
}

void AddSection(const TMemIniFile& ini, std::string_view section) {
    for (const auto& line : ini.ReadSectionValues(section))
        Add(line);
}

void Build() {
    if (ClientIniPath.empty())
        return;
    TMemIniFile ini(ClientIniPath);
    if (ini.ReadSections().empty()) {
        // A plain list of name=value lines, taken as it stands.
        std::ifstream in(PathOf(ClientIniPath), std::ios::binary);
        if (!in)
            throw Exception("Cannot open file \"" + ClientIniPath + "\"");
        const std::string text = IniTextToUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            Add(line);
            // A last line without a newline has end == text.size(), so start passes the end and
            // the loop stops.
            start = end + 1;
        }
        return;
    }
    AddSection(ini, "COMMON");
    AddSection(ini, "SERVER");
    std::string mode = UpperCaseText(ValueOf(Find("ServerMode")));
    if (mode.empty() && ini.SectionExists("CORBA")) {
        mode = "CORBA";
        // A line found here has an empty value. Left in place, "ServerMode=" would sort before
        // "ServerMode=CORBA" and lookups would still return "".
        if (const std::string* line = Find("ServerMode"))
            gLines.erase(gLines.begin() + (line - gLines.data()));
        Add("ServerMode=CORBA");
    }
    if (!mode.empty())
        AddSection(ini, mode);
}

void EnsureBuilt() {
    if (gBuilt)
        return;
    // Set before Build runs, so a failed read is reported once and not repeated by each later
    // lookup.
    gBuilt = true;
    try {
        Build();
    } catch (...) {
        gLines.clear();
        throw;
    }
}

} // namespace

std::vector<std::string> ClientIniParams() {
    std::lock_guard lock(gLock);
    EnsureBuilt();
    return gLines;
}

std::string GetClientIniValue(std::string_view name) {
    std::lock_guard lock(gLock);
    EnsureBuilt();
    return ValueOf(Find(name));
}

void ResetClientIniParams() {
    std::lock_guard lock(gLock);
    gBuilt = false;
    gLines.clear();
}

} // namespace cu
