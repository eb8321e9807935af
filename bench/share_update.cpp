// One share update of a program folder, timed from outside by
// bench/share-update.sh: share_update <program folder> <share folder>.
// The masks cover the three folder levels of the synthetic tree.
#include "lib/NXMLUtils.h"
#include "updater/UpdateFromShare.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder> <share folder>\n", argv[0]);
        return 2;
    }
    try {
        cu::TUpdateFromShare engine(
            argv[1],
            cu::XMLLoadRoot("<R><RESOURCE><RESOURCE NAME=\"C\" REQUIRED=\"1\"><ITEM>"
                            "<ITEM PATH=\"*.*\"/><ITEM PATH=\"mod*\\*.*\"/>"
                            "<ITEM PATH=\"mod*\\part*\\*.*\"/></ITEM></RESOURCE></RESOURCE></R>"),
            {"C"}, argv[2], false);
        engine.UpdateFiles({"C"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
