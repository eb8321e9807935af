// Writes `count` DWORD values named <prefix><n> into one key of the user's
// registry hive, one write each, so tests can race real processes on a hive.
#include "platform/Process.h"
#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::vector<std::string> args = cu::ProgramArguments(argc, argv);
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: reg_writer KEY PREFIX COUNT\n");
        return 2;
    }
    try {
        cu::TRegistry reg;
        if (!reg.OpenKey(args[0], true))
            return 3;
        const int count = std::atoi(args[2].c_str());
        for (int i = 0; i < count; ++i)
            reg.WriteInteger(args[1] + std::to_string(i), i);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
