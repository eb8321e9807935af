/*
 * Reads files one at a time into one shared buffer and reports each to the callback.
 */
#include "platform/FileBatchReader.h"

#include "platform/FileSystem.h" // EOSError
#include "platform/OpenFile.h"

#include <algorithm>
#include <vector>

namespace cu {

void TFileBatchReader::ReadEach(std::span<const TRequest> requests, const TDone& done) {
    std::vector<char> buffer;
    for (size_t i = 0; i < requests.size(); ++i) {
        const TRequest& request = requests[i];
        // The buffer only grows, and the next request overwrites it, so views must not be kept.
        buffer.resize(std::max(buffer.size(), request.MaxBytes));
        std::optional<std::string_view> bytes;
        try {
            TOpenFile file = TOpenFile::ForReading(*request.Path);
            size_t total = 0;
            // A read may return less than asked; only 0 means the end.
            while (total < request.MaxBytes) {
                const size_t got = file.Read(buffer.data() + total, request.MaxBytes - total);
                if (got == 0)
                    break;
                total += got;
            }
            bytes = std::string_view(buffer.data(), total);
        } catch (const EOSError&) {
            // The caller's own reading path reports why.
        }
        // Called outside the try block, so an EOSError from the callback reaches the caller.
        done(i, bytes);
    }
}

} // namespace cu
