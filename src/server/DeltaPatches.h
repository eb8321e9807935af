#pragma once
// Patches from files of earlier releases to those of the current one, so a
// client that holds an earlier version fetches only what changed: made once,
// in the background, with libzstd (the old file as the dictionary), and kept
// in a bounded cache folder keyed by the old and the new content, which a
// restarted server reuses.

#include "server/ReleaseFolder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

struct TDeltaOptions {
    std::vector<std::filesystem::path> Previous; // earlier release folders
    std::filesystem::path CacheDir;
    uint64_t CacheBytes = uint64_t(1024) << 20;
    uint64_t MaxFileBytes = uint64_t(256) << 20; // larger files travel whole
};

// A ready patch: the get_file name it is served under, and its size.
struct TPatchInfo {
    std::string Name;
    uint64_t Size = 0;
};

// Patch names start with this, which no release file's name can (a folder
// part of its own that the release never lists).
inline constexpr std::string_view PatchNamePrefix = "\\~patch\\";

class TDeltaPatches {
public:
    TDeltaPatches(TDeltaOptions options, TReleaseFolder& current);

    // Makes every patch the cache lacks, file after file, until `stop`; the
    // thread runs at the lowest priority, so serving goes first. Patches
    // become available to Find one by one.
    void MakeAll(const std::stop_token& stop);

    // The patch from the client's version of `key` (its size and CRC-32) to
    // the current file (its size and CRC-32), when one is ready.
    std::optional<TPatchInfo> Find(std::string_view key, uint64_t clientSize, uint32_t clientCrc,
                                   uint64_t size, uint32_t crc) const;
    // The patch file a get_file name stands for, with the time of the file it
    // makes; nothing for any other name.
    std::optional<TReleaseEntry> Locate(std::string_view name) const;

private:
    struct TVersion {
        uint64_t Size;
        uint32_t Crc;
        bool operator<(const TVersion& o) const {
            return Size != o.Size ? Size < o.Size : Crc < o.Crc;
        }
    };
    struct TReady {
        TVersion To;
        TPatchInfo Patch;
    };
    // Makes (or finds in the cache) the patch from `old` to `current`.
    std::optional<TPatchInfo> PatchFor(const std::filesystem::path& old,
                                       const std::filesystem::path& current);
    void TrimCache(const std::filesystem::path& keep) const;

    TDeltaOptions FOptions;
    TReleaseFolder& FCurrent;
    mutable std::mutex FLock;
    // Upper-case key -> client version -> patch.
    std::map<std::string, std::map<TVersion, TReady>> FReady;
    // Patch name -> the release file it makes, whose time a patch answer
    // carries, so the client's copy gets the file's time, not the patch's.
    std::map<std::string, std::filesystem::path> FMakes;
};

} // namespace cu
