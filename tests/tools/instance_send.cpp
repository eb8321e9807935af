// Sends one request to the instance listening under a mutex name, as a
// second instance of the client does. Exit code 0 when it was delivered.
#include "platform/InstanceChannel.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: instance_send MUTEX-NAME REQUEST\n");
        return 2;
    }
    return cu::TInstanceChannel::Send(argv[1], argv[2]) ? 0 : 1;
}
