#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "platform/PathText.h"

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

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp";
    {
        TOpenFile out = TOpenFile::ForWriting(temp, true);
        out.WriteAt(bytes.data(), bytes.size(), 0);
        out.Close();
    }
    SetFileMode(temp, 0644);
    FlushFile(temp);
    MoveFileReplacing(temp, path);
    FlushFolder(ExtractFileDir(path));
}

} // namespace cu
