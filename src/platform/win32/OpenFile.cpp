#include "platform/OpenFile.h"

#include "platform/FileSystem.h" // EOSError
#include "platform/win32/WinApi.h"

#include <algorithm>
#include <utility>

namespace cu {
namespace {

[[noreturn]] void Raise(const char* what, const std::string& path, DWORD err) {
    throw EOSError(std::string(what) + " \"" + path + "\": " + win::ErrorText(err),
                   static_cast<int>(err));
}

// Kernel handles carry 32 significant bits, so the descriptor slot holds one.
HANDLE AsHandle(int fd) {
    return LongToHandle(fd);
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition) {
    // Others may read and even rename or delete the file meanwhile, as on
    // POSIX; the handle stays valid.
    const HANDLE h = ::CreateFileW(win::LongPath(path).c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Raise("Cannot open", path, ::GetLastError());
    return h;
}

// ReadFile and WriteFile count in DWORDs.
constexpr size_t kMaxChunk = size_t(1) << 30;

// Positional reads and writes name their offset; they leave the system's
// file pointer after the bytes they moved, which no caller mixes with Read.
OVERLAPPED At(int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(uint64_t(offset));
    o.OffsetHigh = static_cast<DWORD>(uint64_t(offset) >> 32);
    return o;
}

} // namespace

TOpenFile TOpenFile::ForReading(const std::string& path) {
    return TOpenFile(HandleToLong(OpenHandle(path, GENERIC_READ, OPEN_EXISTING)), path);
}

TOpenFile TOpenFile::ForWriting(const std::string& path, bool truncate) {
    const DWORD disposition = truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    return TOpenFile(HandleToLong(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, disposition)),
                     path);
}

TOpenFile TOpenFile::CreatePrivate(const std::string& path) {
    // A new file takes the folder's inherited access, which on a user's own
    // folders is the user's alone.
    return TOpenFile(HandleToLong(OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW)),
                     path);
}

TOpenFile::TOpenFile(TOpenFile&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FPath(std::move(other.FPath)) {}

TOpenFile& TOpenFile::operator=(TOpenFile&& other) noexcept {
    if (this != &other) {
        if (FFd != -1)
            ::CloseHandle(AsHandle(FFd));
        FFd = std::exchange(other.FFd, -1);
        FPath = std::move(other.FPath);
    }
    return *this;
}

TOpenFile::~TOpenFile() {
    if (FFd != -1)
        ::CloseHandle(AsHandle(FFd));
}

size_t TOpenFile::Read(char* buffer, size_t size) {
    DWORD got = 0;
    if (!::ReadFile(AsHandle(FFd), buffer, static_cast<DWORD>(std::min(size, kMaxChunk)), &got,
                    nullptr))
        Raise("Cannot read", FPath, ::GetLastError());
    return got;
}

size_t TOpenFile::ReadAt(char* buffer, size_t size, int64_t offset) {
    size_t got = 0;
    while (got < size) {
        OVERLAPPED o = At(offset + int64_t(got));
        DWORD n = 0;
        if (!::ReadFile(AsHandle(FFd), buffer + got,
                        static_cast<DWORD>(std::min(size - got, kMaxChunk)), &n, &o)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            Raise("Cannot read", FPath, err);
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void TOpenFile::WriteAt(const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        OVERLAPPED o = At(offset);
        DWORD n = 0;
        if (!::WriteFile(AsHandle(FFd), data, static_cast<DWORD>(std::min(size, kMaxChunk)), &n,
                         &o))
            Raise("Cannot write", FPath, ::GetLastError());
        data += n;
        size -= n;
        offset += n;
    }
}

void TOpenFile::Resize(int64_t size) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = size;
    if (!::SetFileInformationByHandle(AsHandle(FFd), FileEndOfFileInfo, &info, sizeof info))
        Raise("Cannot write", FPath, ::GetLastError());
}

void TOpenFile::Close() {
    const int fd = std::exchange(FFd, -1);
    if (fd != -1 && !::CloseHandle(AsHandle(fd)))
        Raise("Cannot write", FPath, ::GetLastError());
}

} // namespace cu
