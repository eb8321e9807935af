/*
 * Builds zstd patches between files of earlier releases and the current one, and answers lookups
 * for them. MakeAll walks the release on a background thread, gets each patch from PatchFor and
 * records it in two maps under FLock. Find reads the first map to offer a patch by file versions,
 * and Locate reads the second to turn an offered name into a cache file. The maps live in memory
 * only, so after a restart MakeAll has to fill them again, reusing patches still in the cache
 * folder.
 */
#include "server/DeltaPatches.h"

#include "lib/Checksums.h"
#include "lib/ZstdPatch.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "platform/PathText.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cu {
namespace {

namespace fs = std::filesystem;

// The first 32 of the 64 hex digits of a SHA-256. A pair is named by content, so a copied or
// touched file still finds its patch. Locate depends on this length.
std::string ContentKey(const fs::path& file) {
    return FileSha256(file).Sha256.substr(0, 32);
}

// What the cache holds for a pair: the patch, or a note that none pays.
fs::path PatchPath(const fs::path& cache, const std::string& name) {
    return cache / (name + ".zst");
}
fs::path NonePath(const fs::path& cache, const std::string& name) {
    return cache / (name + ".none");
}

} // namespace

TDeltaPatches::TDeltaPatches(TDeltaOptions options, TReleaseFolder& current)
    : FOptions(std::move(options)), FCurrent(current) {
    fs::create_directories(FOptions.CacheDir);
}

// Hashes both files even on a cache hit, since the hashes form the cache name. Runs without FLock,
// so lookups go on while a patch is made.
std::optional<TPatchInfo> TDeltaPatches::PatchFor(const fs::path& old, const fs::path& current) {
    const std::string name = ContentKey(old) + "-" + ContentKey(current);
    const fs::path patch = PatchPath(FOptions.CacheDir, name);
    std::error_code ec;
    if (fs::exists(NonePath(FOptions.CacheDir, name), ec))
        return std::nullopt;
    if (const uint64_t size = fs::file_size(patch, ec); !ec) {
        fs::last_write_time(patch, fs::file_time_type::clock::now(), ec); // recently used
        return TPatchInfo{std::string(PatchNamePrefix) + name + ".zst", size};
    }
    const std::string oldBytes = ReadFileUpTo(old.string(), FOptions.MaxFileBytes);
    const std::string newBytes = ReadFileUpTo(current.string(), FOptions.MaxFileBytes);
    uint64_t size = 0;
    TReplacingFile out(patch.string());
    if (!MakeZstdPatch(oldBytes, newBytes, [&](std::string_view piece) {
            out.Append(piece);
            size += piece.size();
        })) {
        WriteFileReplacing(NonePath(FOptions.CacheDir, name).string(), "");
        return std::nullopt;
    }
    // Committed before trimming, because TrimCache adds the size of the file at this path to its
    // total.
    out.Commit();
    TrimCache(patch);
    return TPatchInfo{std::string(PatchNamePrefix) + name + ".zst", size};
}

// Removes the least recently used patches until the total fits CacheBytes. With a limit of 1000, a
// kept patch of 300 and others of 500 (oldest) and 400, the total is 1200; removing the 500 leaves
// 700 and ends the loop.
void TDeltaPatches::TrimCache(const fs::path& keep) const {
    struct TEntry {
        fs::file_time_type Used;
        uint64_t Size;
        fs::path Path;
    };
    std::vector<TEntry> entries;
    uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(FOptions.CacheDir, ec)) {
        // The patch just made is no candidate, so it survives even if it alone exceeds the limit.
        // The ".none" notes are neither counted nor removed.
        if (e.path().extension() != ".zst" || e.path() == keep)
            continue;
        const uint64_t size = e.file_size(ec);
        entries.push_back({e.last_write_time(ec), size, e.path()});
        total += size;
    }
    total += fs::file_size(keep, ec);
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
    for (const TEntry& e : entries) {
        if (total <= FOptions.CacheBytes)
            break;
        fs::remove(e.Path, ec);
        total -= e.Size;
    }
}

void TDeltaPatches::MakeAll(const std::stop_token& stop) {
    // Serving comes first: this thread takes what the others leave.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    for (const TReleaseFile& file : FCurrent.ListAll()) {
        if (file.Size > FOptions.MaxFileBytes)
            continue;
        std::string relative = file.Key;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const uint32_t crc = FCurrent.Crc(file);
        for (const fs::path& previous : FOptions.Previous) {
            if (stop.stop_requested())
                return;
            const fs::path old = previous / PathOf(relative);
            std::error_code ec;
            const uint64_t oldSize = fs::is_regular_file(old, ec) ? fs::file_size(old, ec) : 0;
            if (ec || oldSize == 0 || oldSize > FOptions.MaxFileBytes)
                continue;
            try {
                const uint32_t oldCrc = FileCRC32(old);
                // Equal size and CRC-32 count as an unchanged file, which needs no patch.
                if (oldSize == file.Size && oldCrc == crc)
                    continue;
                if (const auto patch = PatchFor(old, file.Path)) {
                    const std::lock_guard lock(FLock);
                    FReady[UpperCaseText(file.Key)][{oldSize, oldCrc}] = {{file.Size, crc}, *patch};
                    FMakes[UpperCaseText(patch->Name)] = file.Path;
                }
            } catch (const std::exception&) {
                // A file that changes or goes while it is read travels whole.
            }
        }
    }
}

std::optional<TPatchInfo> TDeltaPatches::Find(std::string_view key, uint64_t clientSize,
                                              uint32_t clientCrc, uint64_t size,
                                              uint32_t crc) const {
    const std::lock_guard lock(FLock);
    const auto file = FReady.find(UpperCaseText(key));
    if (file == FReady.end())
        return std::nullopt;
    const auto from = file->second.find({clientSize, clientCrc});
    // The target must match too: a patch made for a file that was since replaced would build the
    // earlier content.
    if (from == file->second.end() || from->second.To.Size != size || from->second.To.Crc != crc)
        return std::nullopt;
    return from->second.Patch;
}

std::optional<TReleaseEntry> TDeltaPatches::Locate(std::string_view name) const {
    if (name.size() <= PatchNamePrefix.size() ||
        !SameText(name.substr(0, PatchNamePrefix.size()), PatchNamePrefix))
        return std::nullopt;
    // The expected length is 32 + 1 + 32 + 4 = 69 characters. The character check leaves no room
    // for a separator or a dot before the suffix, so the name cannot lead out of CacheDir below.
    const std::string_view file = name.substr(PatchNamePrefix.size());
    // Only the names this server gives out: hex, one dash, ".zst".
    if (file.size() != 32 + 1 + 32 + 4 || !file.ends_with(".zst") ||
        file.substr(0, 65).find_first_not_of("0123456789abcdef-") != std::string_view::npos)
        return std::nullopt;
    fs::path makes;
    {
        const std::lock_guard lock(FLock);
        const auto it = FMakes.find(UpperCaseText(name));
        if (it == FMakes.end())
            return std::nullopt;
        makes = it->second;
    }
    TReleaseEntry entry;
    entry.Name = name;
    entry.Path = FOptions.CacheDir / std::string(file);
    std::error_code ec;
    // A patch that TrimCache has removed fails here, and the caller gets nothing.
    entry.Size = fs::file_size(entry.Path, ec);
    if (!ec)
        entry.Time = fs::last_write_time(makes, ec);
    if (ec)
        return std::nullopt;
    return entry;
}

} // namespace cu
