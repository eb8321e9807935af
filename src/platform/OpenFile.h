#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cu {

// A file held open by descriptor, closed with the object. Reads and writes
// go straight to the system, without a stream's buffer or seeks of its own:
// the callers bring buffers sized for the job. Writers count their own
// changing steps for the crash tests (NoteFileOperation).
class TOpenFile {
public:
    // Raises EOSError ("Cannot open") when the file cannot be opened.
    static TOpenFile ForReading(const std::string& path);
    // Creates the file when missing (mode 0600 until the caller sets one);
    // `truncate` empties an existing one.
    static TOpenFile ForWriting(const std::string& path, bool truncate);
    // Creates a file that must not exist yet, readable by its owner only:
    // for secrets. Raises EOSError when it exists.
    static TOpenFile CreatePrivate(const std::string& path);

    TOpenFile(TOpenFile&& other) noexcept;
    TOpenFile& operator=(TOpenFile&& other) noexcept;
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;
    ~TOpenFile();

    // Up to `size` bytes from the current position; 0 at the end. Raises
    // EOSError ("Cannot read").
    size_t Read(char* buffer, size_t size);
    // Up to `size` bytes at `offset` (fewer only at the end), the position
    // untouched; safe from several threads at once.
    size_t ReadAt(char* buffer, size_t size, int64_t offset);
    // All `size` bytes at `offset`, the position untouched; safe from
    // several threads at once. Raises EOSError ("Cannot write").
    void WriteAt(const char* data, size_t size, int64_t offset);
    void Resize(int64_t size);
    // Closes now, raising EOSError when the system reports a lost write.
    void Close();

    const std::string& Path() const { return FPath; }

private:
    TOpenFile(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
    int FFd = -1;
    std::string FPath;
};

// The whole file, when it holds at most `limit` bytes; raises Exception
// naming the file and the limit when it holds more, EOSError when it cannot
// be read. Files from elsewhere are read this way, never unbounded.
std::string ReadFileUpTo(const std::string& path, size_t limit);
// Replaces the file whole, safe against a crash: a reader meets the old
// bytes or the new ones (mode 0644), never a part.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

// The same for a file written a piece at a time: the pieces go to a
// temporary file beside it, which Commit puts in place; without Commit the
// temporary file goes with the object and the file stays as it was.
class TReplacingFile {
public:
    explicit TReplacingFile(std::string path);
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;
    ~TReplacingFile();

    void Append(std::string_view bytes);
    void Commit();

private:
    std::string FPath, FTemp;
    TOpenFile FOut;
    int64_t FSize = 0;
    bool FCommitted = false;
};

} // namespace cu
