#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cu {

// Reads many small files whole with as few system calls as the system
// allows: on Linux one io_uring submission opens, reads and closes a whole
// batch of files, where opening and closing each one would cost more than
// reading it. Elsewhere, or where the kernel refuses io_uring, the files are
// read one by one. One reader per thread.
class TFileBatchReader {
public:
    struct TRequest {
        const std::string* Path; // UTF-8; must live until Read returns
        size_t MaxBytes;         // reads at most this many bytes from the start
    };
    // Once per request, in no set order: the bytes read (fewer than MaxBytes
    // only at the end of the file), or nullopt when the file could not be
    // opened or read. The bytes live until the call returns.
    using TDone = std::function<void(size_t index, std::optional<std::string_view> bytes)>;

    TFileBatchReader();
    ~TFileBatchReader();
    TFileBatchReader(const TFileBatchReader&) = delete;
    TFileBatchReader& operator=(const TFileBatchReader&) = delete;

    // Any number of requests; they are taken in batches of bounded count and
    // bytes, and a request larger than a batch is read on its own.
    void Read(std::span<const TRequest> requests, const TDone& done);
    // True when batches go to the kernel in one submission.
    bool Batched() const;

    // The plain form: one open, read and close per file.
    static void ReadEach(std::span<const TRequest> requests, const TDone& done);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace cu
