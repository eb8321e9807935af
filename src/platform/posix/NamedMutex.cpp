#include "platform/NamedMutex.h"

#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cu {
namespace {

// Mutex names carry blanks, colons and backslashes; only "/" and "%" (and
// control characters) cannot stand in a file name as they are.
std::string EncodeName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '/' || c == '%' || c < 0x20) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace

std::string NamedMutex::FilePath(const std::string& name) {
    return (UserRuntimeDir() / ("cu-mutex-" + EncodeName(name) + ".lock")).string();
}

NamedMutex::CreateResult NamedMutex::Create(const std::string& name,
                                            std::unique_ptr<NamedMutex>& owner) {
    std::string path;
    try {
        path = FilePath(name);
    } catch (...) {
        return CreateResult::Failed;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return CreateResult::Failed;
    // Exists() probes with a shared lock for an instant; a few short retries
    // tell such a probe apart from a real holder, which keeps its lock.
    int rc = -1, err = 0;
    for (int tries = 0; tries < 5; ++tries) {
        rc = flock(fd, LOCK_EX | LOCK_NB);
        err = errno;
        if (rc == 0 || err != EWOULDBLOCK)
            break;
        usleep(2000);
    }
    if (rc != 0) {
        close(fd);
        return err == EWOULDBLOCK ? CreateResult::AlreadyExists : CreateResult::Failed;
    }
    owner.reset(new NamedMutex(fd));
    return CreateResult::Created;
}

bool NamedMutex::Exists(const std::string& name) {
    std::string path;
    try {
        path = FilePath(name);
    } catch (...) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Locks conflict between open file descriptions, so a holder in this very
    // process is seen as well.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

void NamedMutex::Close() {
    if (FFd >= 0) {
        close(FFd);
        FFd = -1;
    }
}

NamedMutex::~NamedMutex() {
    Close();
}

} // namespace cu
