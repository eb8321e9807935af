// Sends one request to the instance listening under a mutex name, as a
// second instance of the client does. Exit code 0 when it was delivered.
#include "platform/InstanceChannel.h"
#include "platform/Process.h"

#include <cstdio>

int main(int argc, char** argv) {
    const std::vector<std::string> args = cu::ProgramArguments(argc, argv);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: instance_send MUTEX-NAME REQUEST\n");
        return 2;
    }
    return cu::TInstanceChannel::Send(args[0], args[1]) ? 0 : 1;
}
