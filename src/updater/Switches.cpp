/*
 * Keeps the switches in one process-wide list that InitParamList replaces as a whole; the lookups
 * compare without regard to case and take the first match.
 */
#include "updater/Switches.h"

#include "platform/CommandLine.h"
#include "platform/TextCase.h"

namespace cu {

std::vector<std::string> ParamList;

namespace {

// Name part of an entry; empty for a bare switch.
std::string_view NamePart(std::string_view entry) {
    const size_t colon = entry.find(':');
    return colon == std::string_view::npos ? std::string_view() : entry.substr(0, colon);
}

} // namespace

void InitParamList(int argc, const char* const* argv) {
    // With argc 0 the range is empty, so nothing is skipped and the list ends up empty.
    ParamList.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool ParamExists(const std::string& name) {
    for (const auto& e : ParamList)
        if (SameText(NamePart(e), name) || SameText(e, name))
            return true;
    return false;
}

// ParamExists also accepts a bare entry, which the loop passes over, hence the final empty string.
// Only the first colon splits: "/A:b:c" gives "b:c".
std::string ParamValue(const std::string& name, const std::string& def) {
    if (!ParamExists(name))
        return def;
    for (const auto& e : ParamList)
        if (SameText(NamePart(e), name))
            return e.substr(e.find(':') + 1);
    return std::string();
}

void ParamRemove(const std::string& name) {
    for (auto it = ParamList.begin(); it != ParamList.end(); ++it) {
        // Compares the whole entry, so "/X" does not remove "/X:1".
        if (SameText(*it, name)) {
            ParamList.erase(it);
            return;
        }
    }
    throw EStringListError("List index out of bounds (-1)");
}

std::string ParamLine() {
    std::string line;
    for (size_t i = 0; i < ParamList.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += QuoteArgument(ParamList[i]);
    }
    return line;
}

} // namespace cu
