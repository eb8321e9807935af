#pragma once
// CRC-32s of program files from earlier runs, kept per user, so that a run
// with nothing to do need not read every program file again.

#include "platform/FileSystem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cu {

// A file is known by its path and by what the system says of it: device,
// inode, size, and the times of its last write and last status change. No
// program can set the change time back, so any write to the file, or a new
// file in its place, misses the memo. Files the system says no identity for
// are never remembered.
class TChecksumMemo {
public:
    // Loads the memo kept in `file`; a missing one is empty, and a damaged
    // or oversized one is logged and started afresh. Without a file name
    // nothing is loaded or kept.
    explicit TChecksumMemo(std::string file);

    // Marks the entry as still in use (see ForgetUnusedUnder).
    std::optional<uint32_t> Find(const std::string& path, const TFileStat& st);
    // `readSince` is when the reading of the file began (ns since 1970, as
    // file times): a file changed shortly before it might change again
    // within the same tick of the file system's clock, unseen, so it is not
    // remembered.
    void Remember(const std::string& path, const TFileStat& st, uint32_t crc, int64_t readSince);
    // Forgets what lies under `root` and was not remembered or found since
    // loading: the files of that folder that are gone.
    void ForgetUnusedUnder(const std::string& root);
    // Writes the memo back when it changed, replacing the file whole; a
    // failure is logged, as the memo only saves work.
    void Save();

    // The memo's file in the per-user data folder; empty, logged, when there
    // is no such folder.
    static std::string DefaultFile();

private:
    struct TEntry {
        uint32_t Crc = 0;
        int64_t Size = 0, MTimeNs = 0, CTimeNs = 0;
        uint64_t Device = 0, Inode = 0;
        bool Used = false;
    };
    static bool Matches(const TEntry& e, const TFileStat& st);
    bool Parse(const std::string& text);

    std::string FFile;
    std::map<std::string, TEntry> FEntries;
    bool FChanged = false;
};

} // namespace cu
