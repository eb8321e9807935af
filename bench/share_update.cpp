// One share update of a program folder, timed from outside by
// bench/share-update.sh:
//   bench_share_update <program folder> <share folder> [mask...]
// Without masks, those of the synthetic tree (three folder levels).
#include "lib/Log.h"
#include "lib/XMLLookup.h"
#include "updater/UpdateFromShare.h"
#include "updater/UpdaterProductVars.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

std::string XmlAttr(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <program folder> <share folder> [mask...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> masks(argv + 3, argv + argc);
    if (masks.empty())
        masks = {"*.*", "mod*\\*.*", "mod*\\part*\\*.*"};
    std::string xml = "<R><RESOURCE><RESOURCE NAME=\"C\" REQUIRED=\"1\"><ITEM>";
    for (const std::string& m : masks)
        xml += "<ITEM PATH=\"" + XmlAttr(m) + "\"/>";
    xml += "</ITEM></RESOURCE></RESOURCE></R>";
    try {
        cu::InitUpdaterVars();
        cu::InitLogDir(); // the log goes where a real run writes it
        cu::TUpdateFromShare engine(argv[1], cu::XMLLoadRoot(xml), {"C"}, argv[2], false);
        engine.UpdateFiles({"C"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
