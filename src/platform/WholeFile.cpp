/*
 * Reads whole files under a size limit and replaces files through a temporary neighbour.
 * TReplacingFile collects bytes in FTemp, and the target keeps its old content until Commit
 * renames the new file over it; without a Commit the destructor removes FTemp.
 */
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
        // Checked after each piece, so an oversized file is given up at most one buffer past the
        // limit.
        if (bytes.size() > limit)
            throw Exception("\"" + path + "\" is larger than " + std::to_string(limit) + " bytes");
    }
    return bytes;
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
    TReplacingFile out(path);
    out.Append(bytes);
    out.Commit();
}

TReplacingFile::TReplacingFile(std::string path)
    : FPath(std::move(path)), FTemp(FPath + ".tmp"), FOut(TOpenFile::ForWriting(FTemp, true)) {}

TReplacingFile::~TReplacingFile() {
    if (FCommitted)
        return;
    try {
        FOut.Close(); // an open file cannot be removed on every system
    } catch (const std::exception&) {
        // Its bytes are not wanted anyway.
    }
    DeleteFile(FTemp);
}

void TReplacingFile::Append(std::string_view bytes) {
    // FSize is the next write position, so successive pieces join without gaps.
    FOut.WriteAt(bytes.data(), bytes.size(), FSize);
    FSize += int64_t(bytes.size());
}

void TReplacingFile::Commit() {
    FOut.Close();
    SetFileMode(FTemp, 0644);
    // The bytes must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    FlushFile(FTemp);
    MoveFileReplacing(FTemp, FPath);
    FCommitted = true;
    FlushFolder(ExtractFileDir(FPath));
}

} // namespace cu
