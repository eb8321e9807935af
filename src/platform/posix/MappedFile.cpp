#include "platform/MappedFile.h"

#include "platform/FileSystem.h" // EOSError

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cu {
namespace {

[[noreturn]] void Raise(const char* what, const std::string& path, int err) {
    throw EOSError(std::string(what) + " \"" + path + "\": " + std::strerror(err), err);
}

} // namespace

struct TMappedFile::THandles {
    int Fd = -1;
    bool Writable = false;
    ~THandles() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

TMappedFile::TMappedFile(THandlesPtr handles, char* data, size_t size, std::string path)
    : FHandles(std::move(handles)), FData(data), FSize(size), FPath(std::move(path)) {}

void TMappedFile::THandlesFree::operator()(THandles* h) const {
    delete h;
}

TMappedFile::~TMappedFile() {
    if (FData && FSize > 0)
        ::munmap(FData, FSize);
}

TMappedFile TMappedFile::ForReading(const std::string& path) {
    THandlesPtr h(new THandles);
    h->Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (h->Fd < 0)
        Raise("Cannot open", path, errno);
    struct stat st {};
    if (::fstat(h->Fd, &st) != 0)
        Raise("Cannot read", path, errno);
    const size_t size = size_t(st.st_size);
    char* data = nullptr;
    if (size > 0) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, h->Fd, 0);
        if (p == MAP_FAILED)
            Raise("Cannot map", path, errno);
        data = static_cast<char*>(p);
    }
    return TMappedFile(std::move(h), data, size, path);
}

TMappedFile TMappedFile::Create(const std::string& path, uint64_t size) {
    THandlesPtr h(new THandles);
    h->Writable = true;
    h->Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (h->Fd < 0)
        Raise("Cannot open", path, errno);
    if (::ftruncate(h->Fd, off_t(size)) != 0)
        Raise("Cannot write", path, errno);
    char* data = nullptr;
    if (size > 0) {
        void* p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, h->Fd, 0);
        if (p == MAP_FAILED)
            Raise("Cannot map", path, errno);
        data = static_cast<char*>(p);
        // Every page is written: made writable in one call rather than by
        // a fault or two per page. Older systems lack it; the faults do it.
        (void)::madvise(p, size_t(size), MADV_POPULATE_WRITE);
    }
    return TMappedFile(std::move(h), data, size_t(size), path);
}

void TMappedFile::Close() {
    // A shared mapping writes into the file's cached pages, which every
    // reader sees at once; reaching the disk is the caller's flush, as for
    // any written file (the update flushes all before its commit).
    if (FData && FSize > 0) {
        ::munmap(FData, FSize);
        FData = nullptr;
    }
    FSize = 0;
    if (FHandles && FHandles->Fd >= 0 && ::close(std::exchange(FHandles->Fd, -1)) != 0)
        Raise("Cannot write", FPath, errno);
}

} // namespace cu
