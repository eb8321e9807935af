/*
 * Maps a whole file into memory, either an existing one for reading or a new one of a fixed size
 * for writing. The factories open the file, MapView adds the mapping and the view, and the object
 * then owns all three. Close writes changes out and reports failures, while the destructor only
 * releases, so a writer that must know its data arrived has to call Close.
 */
#include "platform/MappedFile.h"

#include "platform/FileSystem.h" // EOSError
#include "platform/win32/WinApi.h"

namespace cu {
namespace {

[[noreturn]] void Raise(const char* what, const std::string& path, DWORD err) {
    throw EOSError(std::string(what) + " \"" + path + "\": " + win::ErrorText(err),
                   static_cast<int>(err));
}

} // namespace

// The two empty values differ because CreateFileW fails with INVALID_HANDLE_VALUE and
// CreateFileMappingW with null. A partly built object thus closes just what it got when a factory
// raises.
struct TMappedFile::THandles {
    HANDLE File = INVALID_HANDLE_VALUE;
    HANDLE Mapping = nullptr;
    bool Writable = false;
    ~THandles() {
        if (Mapping)
            ::CloseHandle(Mapping);
        if (File != INVALID_HANDLE_VALUE)
            ::CloseHandle(File);
    }
};

TMappedFile::TMappedFile(THandlesPtr handles, char* data, size_t size,
                         std::string path)
    : FHandles(std::move(handles)), FData(data), FSize(size), FPath(std::move(path)) {}

// Defined here, where THandles is a complete type, so that delete runs its destructor.
void TMappedFile::THandlesFree::operator()(THandles* h) const {
    delete h;
}

TMappedFile::~TMappedFile() {
    // Runs before the members are destroyed, so the view goes before its handles.
    if (FData)
        ::UnmapViewOfFile(FData);
}

namespace {

char* MapView(TMappedFile::THandles& h, uint64_t size, const std::string& path) {
    // Windows cannot map an empty file; a null view with size 0 stands for it.
    if (size == 0)
        return nullptr;
    const DWORD protect = h.Writable ? PAGE_READWRITE : PAGE_READONLY;
    // The size goes in as two 32-bit halves: 5 GiB is 1 and 0x40000000.
    h.Mapping =
        ::CreateFileMappingW(h.File, nullptr, protect, DWORD(size >> 32), DWORD(size), nullptr);
    if (!h.Mapping)
        Raise("Cannot map", path, ::GetLastError());
    void* view =
        ::MapViewOfFile(h.Mapping, h.Writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, size_t(size));
    if (!view)
        Raise("Cannot map", path, ::GetLastError());
    return static_cast<char*>(view);
}

} // namespace

TMappedFile TMappedFile::ForReading(const std::string& path) {
    THandlesPtr h(new THandles);
    h->File = ::CreateFileW(win::LongPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h->File == INVALID_HANDLE_VALUE)
        Raise("Cannot open", path, ::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h->File, &size))
        Raise("Cannot read", path, ::GetLastError());
    char* data = MapView(*h, uint64_t(size.QuadPart), path);
    return TMappedFile(std::move(h), data, size_t(size.QuadPart), path);
}

TMappedFile TMappedFile::Create(const std::string& path, uint64_t size) {
    THandlesPtr h(new THandles);
    h->Writable = true;
    // CREATE_ALWAYS empties an existing file, and leaving out FILE_SHARE_WRITE keeps others from
    // opening it for writing meanwhile.
    h->File = ::CreateFileW(win::LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h->File == INVALID_HANDLE_VALUE)
        Raise("Cannot open", path, ::GetLastError());
    // The mapping of a writable file grows it to the mapping's size.
    char* data = MapView(*h, size, path);
    return TMappedFile(std::move(h), data, size_t(size), path);
}

void TMappedFile::Close() {
    if (FData) {
        // The order matters: the first call hands changed pages to the file system, the second
        // forces them to the disk.
        const bool flushed = !FHandles->Writable ||
                             (::FlushViewOfFile(FData, 0) && ::FlushFileBuffers(FHandles->File));
        // Taken before unmapping, which may replace it; it has meaning only when the flush failed.
        const DWORD err = ::GetLastError();
        ::UnmapViewOfFile(FData);
        // Cleared before a possible raise, so neither the destructor nor a second Close unmaps
        // again.
        FData = nullptr;
        if (!flushed)
            Raise("Cannot write", FPath, err);
    }
    FSize = 0;
    FHandles.reset();
}

} // namespace cu
