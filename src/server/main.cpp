/*
 * Passes the arguments after the program name to RunUpdateServer and returns its exit code.
 */
#include "platform/HeapReuse.h"
#include "server/UpdateServer.h"

int main(int argc, char** argv) {
    cu::KeepFreedBuffersForReuse();
    return cu::RunUpdateServer(std::vector<std::string>(argv + 1, argv + argc));
}
