// Writes its arguments (after the program path) to the file named by the
// environment variable CU_ARGS_FILE, each followed by a NUL byte, so tests can
// see exactly how a parameter line was split.
#include "platform/Process.h"

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* file = std::getenv("CU_ARGS_FILE");
    if (!file)
        return 2;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string& arg : cu::ProgramArguments(argc, argv))
        out << arg << '\0';
    return out ? 0 : 1;
}
