#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// One file of the release, keyed like the client's inventory: the path
// relative to the release folder with "\" between parts.
struct TReleaseFile {
    std::string Key;
    std::filesystem::path Path;
    uint64_t Size = 0;
    std::filesystem::file_time_type Time;
};

// One version of a release file, as found when a client asks for it.
struct TReleaseEntry {
    std::string Name; // as the client wrote it, for messages
    std::filesystem::path Path;
    uint64_t Size = 0;
    std::filesystem::file_time_type Time;
};

// A part of a file read for get_file. The bytes live in a buffer of the
// reading thread, valid until its next read: parts are large and frequent,
// and a fresh buffer each time costs more than reading the file.
struct TFilePart {
    std::string_view Bytes;
    bool Finished = false;
    std::filesystem::file_time_type Time;
};

// The folder the server publishes. Nothing outside it is ever read: names
// from clients are checked, and symbolic links that resolve outside are
// treated as absent. CRCs are kept until a file's size or time changes.
class TReleaseFolder {
public:
    explicit TReleaseFolder(const std::filesystem::path& root);

    // Files whose key matches one of the masks (a mask may hold folder
    // parts); each file once, ordered by key without regard to case.
    std::vector<TReleaseFile> List(const std::vector<std::string>& masks) const;
    // Every file, in the same order.
    std::vector<TReleaseFile> ListAll() const;
    uint32_t Crc(const TReleaseFile& file);
    // Sums every file of the release not yet summed, the last key first,
    // until `stop` is requested: run beside the server from its start, so
    // that the first compare_files (which walks from the first key) finds
    // the sums made instead of reading the whole release while its client
    // waits. Files that cannot be read are left to that request.
    void SumAll(const std::stop_token& stop);

    // Up to `maxSize` bytes from `offset`; Finished when the part reaches
    // the file's end. With `emptyLastPart`, Finished only when the part came
    // out shorter than asked, so a file ending exactly on a part boundary
    // gets a last empty part. Raises `ETaskError` for an unsafe or unknown
    // name.
    TFilePart ReadPart(std::string_view name, uint64_t offset, size_t maxSize,
                       bool emptyLastPart = false) const;
    // The same in two steps: the file a client's name stands for (raising
    // as above), then a part of it.
    TReleaseEntry Locate(std::string_view name) const;
    TFilePart ReadPart(const TReleaseEntry& file, uint64_t offset, size_t maxSize,
                       bool emptyLastPart = false) const;

    // The native path of a client's file name inside the release; raises
    // `ETaskError` for a name that would leave it.
    std::filesystem::path Resolve(std::string_view name) const;

    const std::filesystem::path& Root() const { return FRoot; }

private:
    std::vector<TReleaseFile>
    ListWhere(const std::function<bool(const std::string&)>& wanted) const;
    bool Inside(const std::filesystem::path& path) const;

    std::filesystem::path FRoot; // canonical
    struct TCrcEntry {
        uint64_t Size;
        std::filesystem::file_time_type Time;
        uint32_t Crc;
    };
    std::mutex FCrcLock;
    std::map<std::string, TCrcEntry> FCrcs;
};

// Whether a key matches a mask part by part ("\" between parts, the same
// number of parts, each part a file mask).
bool KeyMatchesMask(std::string_view key, std::string_view mask);

// A client's file name that stays inside its root: not absolute, no drive
// or UNC prefix, no "." or ".." part. Returns the name as a key without a
// leading "\"; raises `ETaskError` otherwise.
std::string SafeKey(std::string_view name);

} // namespace cu
