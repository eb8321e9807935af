/*
 * Reads in 64 KiB pieces and checks the limit after each, so the bytes gathered exceed it by at
 * most one piece before the throw.
 */
#include "platform/Exception.h"
#include "platform/OpenFile.h"

namespace cu {

std::string ReadFileUpTo(const std::string& path, size_t limit) {
    TOpenFile in = TOpenFile::ForReading(path);
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > limit)
            throw Exception("\"" + path + "\" is larger than " + std::to_string(limit) + " bytes");
    }
    return bytes;
}

} // namespace cu
