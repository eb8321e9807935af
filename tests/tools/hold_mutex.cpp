// Takes the named mutex given as its argument and holds it until killed; ends
// with exit code 3 when another process holds it already.
#include "platform/NamedMutex.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = cu::ProgramArguments(argc, argv);
    if (args.empty())
        return 2;
    std::unique_ptr<cu::NamedMutex> mutex;
    if (cu::NamedMutex::Create(args[0], mutex) != cu::NamedMutex::CreateResult::Created)
        return 3;
    for (;;)
        cu::SleepMs(1000);
}
