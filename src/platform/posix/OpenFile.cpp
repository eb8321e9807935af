/*
 * Owns one file descriptor and reports failures as EOSError with the path and system message. The
 * factory functions differ in whether they create, empty or insist on a new file; the object can
 * then be moved but holds its descriptor alone. Read advances the file position, while ReadAt and
 * WriteAt take explicit offsets and leave it untouched.
 */
#include "platform/OpenFile.h"

#include "platform/FileSystem.h" // EOSError

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace cu {
namespace {

[[noreturn]] void Raise(const char* what, const std::string& path, int err) {
    throw EOSError(std::string(what) + " \"" + path + "\": " + std::strerror(err), err);
}

} // namespace

TOpenFile TOpenFile::ForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Raise("Cannot open", path, errno);
    return TOpenFile(fd, path);
}

TOpenFile TOpenFile::ForWriting(const std::string& path, bool truncate) {
    // The mode counts only when the file is created; an existing file keeps its permissions.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
    if (fd < 0)
        Raise("Cannot open", path, errno);
    return TOpenFile(fd, path);
}

TOpenFile TOpenFile::CreatePrivate(const std::string& path) {
    // O_EXCL makes this fail if the name exists already, even as a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        Raise("Cannot create", path, errno);
    return TOpenFile(fd, path);
}

// The source is left with -1, so its destructor closes nothing.
TOpenFile::TOpenFile(TOpenFile&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FPath(std::move(other.FPath)) {}

TOpenFile& TOpenFile::operator=(TOpenFile&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
        FPath = std::move(other.FPath);
    }
    return *this;
}

TOpenFile::~TOpenFile() {
    if (FFd >= 0)
        ::close(FFd);
}

// May return less than asked; 0 means end of file for a nonzero size.
size_t TOpenFile::Read(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(FFd, buffer, size);
        if (n >= 0)
            return size_t(n);
        if (errno != EINTR)
            Raise("Cannot read", FPath, errno);
    }
}

// Comes back short only at end of file: 10 bytes asked at offset 95 of a 100-byte file give 5.
size_t TOpenFile::ReadAt(char* buffer, size_t size, int64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(FFd, buffer + got, size - got, off_t(offset) + off_t(got));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Raise("Cannot read", FPath, errno);
        }
        got += size_t(n);
    }
    return got;
}

// Continues after a partial write: if 60 of 100 bytes at offset 0 are taken, the next round writes
// 40 at offset 60.
void TOpenFile::WriteAt(const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(FFd, data, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Raise("Cannot write", FPath, errno);
        }
        data += n;
        size -= size_t(n);
        offset += n;
    }
}

void TOpenFile::Resize(int64_t size) {
    if (::ftruncate(FFd, off_t(size)) != 0)
        Raise("Cannot write", FPath, errno);
}

void TOpenFile::Close() {
    // Cleared before closing, so the destructor won't close the same number again when this
    // throws. A second Close does nothing.
    const int fd = std::exchange(FFd, -1);
    if (fd >= 0 && ::close(fd) != 0)
        Raise("Cannot write", FPath, errno);
}

} // namespace cu
