#pragma once
// A whole file mapped into memory: read-only, or created at a given size and
// written in place. Large files are worked on without copies in the heap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace cu {

class TMappedFile {
public:
    // Raises EOSError naming the file when it cannot be opened or mapped.
    static TMappedFile ForReading(const std::string& path);
    // Creates (or empties) the file, sizes it and maps it for writing.
    static TMappedFile Create(const std::string& path, uint64_t size);

    TMappedFile(TMappedFile&&) noexcept;
    TMappedFile& operator=(TMappedFile&&) noexcept;
    ~TMappedFile();

    std::string_view Bytes() const { return {FData, FSize}; }
    std::span<char> Writable() { return {FData, FSize}; }
    // Unmaps: the written bytes are the file's at once, for every reader;
    // they reach the disk with the caller's flush, as for any written file.
    // Raises EOSError when the system reports a lost write.
    void Close();

    struct THandles; // the system's, for the platform's code
    struct THandlesFree {
        void operator()(THandles* h) const;
    };
    using THandlesPtr = std::unique_ptr<THandles, THandlesFree>;

private:
    TMappedFile(THandlesPtr handles, char* data, size_t size, std::string path);

    THandlesPtr FHandles;
    char* FData = nullptr;
    size_t FSize = 0;
    std::string FPath;
};

} // namespace cu
