/*
 * Lists a release folder, sums its files and reads parts of them for clients. A client's name goes
 * through SafeKey, which checks the text, then Resolve, which checks where the path really leads,
 * then Locate, which takes the size and time, and ReadPart, which reads from that entry. Listings
 * take the other way, from paths on disk to keys, through ListWhere. Crc and SumAll share one
 * cache of sums under FCrcLock, the only state that changes after construction apart from a read
 * buffer per thread.
 */
#include "server/ReleaseFolder.h"

#include "lib/Checksums.h"
#include "lib/ReleaseManifest.h"
#include "lib/StringUtils.h"
#include "platform/FileMask.h"
#include "platform/FileSystem.h"
#include "platform/OpenFile.h"
#include "platform/TextCase.h"
#include "server/ServerAnswers.h"

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace cu {
namespace {

// Empty parts are kept: "a\" gives "a" and "", and an empty key gives one empty part.
// KeyMatchesMask fails on an empty mask part, while SafeKey skips empty parts. The views point
// into the key's text, which must outlive them.
std::vector<std::string_view> SplitKey(std::string_view key) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = key.find('\\', pos);
        parts.push_back(key.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (end == std::string_view::npos)
            return parts;
        pos = end + 1;
    }
}

[[noreturn]] void Refuse(std::string_view name) {
    throw ETaskError(secBadRequest, "Недопустимое имя файла: " + std::string(name) +
                                        " (выходит за папку выпуска).");
}

} // namespace

// Wildcards do not cross folders: "*.txt" has one part and cannot match "data\a.txt", while
// "data\*.txt" can.
bool KeyMatchesMask(std::string_view key, std::string_view mask) {
    const std::string normal = NormalizePath(mask);
    const auto keyParts = SplitKey(key);
    const auto maskParts = SplitKey(normal);
    if (keyParts.size() != maskParts.size())
        return false;
    for (size_t i = 0; i < keyParts.size(); ++i)
        if (maskParts[i].empty() || !MatchesMask(keyParts[i], maskParts[i]))
            return false;
    return true;
}

std::string SafeKey(std::string_view name) {
    // A leading "/" is a Unix absolute path; one leading "\" is how clients
    // join a name to their folder and is taken as relative.
    if (name.starts_with("/"))
        Refuse(name);
    std::string key(name);
    std::replace(key.begin(), key.end(), '/', '\\');
    // Runs after the slashes are turned, so "\/host" is caught as a UNC prefix just like "\\host".
    // Refusing a colon anywhere covers drive letters.
    if (key.starts_with("\\\\") || key.find(':') != std::string::npos)
        Refuse(name);
    if (key.starts_with("\\"))
        key.erase(0, 1);
    std::string clean;
    // For the name "\data//a.txt" the key is "data\\a.txt" by now; the empty part is dropped and
    // "data\a.txt" comes out.
    for (std::string_view part : SplitKey(key)) {
        if (part.empty())
            continue;
        if (part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            Refuse(name);
        if (!clean.empty())
            clean += '\\';
        clean += part;
    }
    // An empty name or a lone "\" would otherwise stand for the release folder itself.
    if (clean.empty())
        Refuse(name);
    return clean;
}

TReleaseFolder::TReleaseFolder(const fs::path& root) {
    std::error_code ec;
    FRoot = fs::canonical(root, ec);
    if (ec || !fs::is_directory(FRoot))
        throw Exception("the release folder does not exist: " + root.string());
}

// Compares canonical paths part by part, so "/srv/rel2" is not taken for something inside
// "/srv/rel", as a text prefix test would have it. The folder itself does not count as inside, nor
// does a path that cannot be resolved, such as a missing one.
bool TReleaseFolder::Inside(const fs::path& path) const {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec)
        return false;
    auto r = FRoot.begin();
    auto p = real.begin();
    for (; r != FRoot.end(); ++r, ++p)
        if (p == real.end() || *p != *r)
            return false;
    return p != real.end();
}

std::vector<TReleaseFile> TReleaseFolder::List(const std::vector<std::string>& masks) const {
    // The signed manifest is fetched by name, never copied as a program file.
    return ListWhere([&](const std::string& key) {
        return !IsManifestKey(key) &&
               std::any_of(masks.begin(), masks.end(),
                           [&](const std::string& m) { return KeyMatchesMask(key, m); });
    });
}

std::vector<TReleaseFile> TReleaseFolder::ListAll() const {
    return ListWhere([](const std::string&) { return true; });
}

std::vector<TReleaseFile>
TReleaseFolder::ListWhere(const std::function<bool(const std::string&)>& wanted) const {
    std::vector<TReleaseFile> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             FRoot, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        if (!e.is_regular_file(sec))
            continue;
        // A link may point anywhere; only what resolves inside is published.
        if (e.is_symlink(sec) && !Inside(e.path()))
            continue;
        // A file name may hold a backslash on Linux, but in a key it would read as two parts, so
        // such a file is left out.
        std::string key;
        bool representable = true;
        for (const auto& part : e.path().lexically_relative(FRoot)) {
            const std::string s = part.string();
            if (s.find('\\') != std::string::npos)
                representable = false;
            if (!key.empty())
                key += '\\';
            key += s;
        }
        if (!representable)
            continue;
        if (!wanted(key))
            continue;
        const auto size = e.file_size(sec);
        const auto time = e.last_write_time(sec);
        if (sec)
            continue;
        files.push_back({std::move(key), e.path(), size, time});
    }
    std::sort(files.begin(), files.end(), [](const TReleaseFile& a, const TReleaseFile& b) {
        return CompareText(a.Key, b.Key) < 0;
    });
    return files;
}

// The lock is not held while the file is read, so a long sum does not hold up other threads. Two
// threads may sum the same file at once; each stores its result. A changed size or time misses the
// cache and replaces the entry.
uint32_t TReleaseFolder::Crc(const TReleaseFile& file) {
    const std::string id = file.Path.string();
    {
        std::lock_guard lock(FCrcLock);
        const auto it = FCrcs.find(id);
        if (it != FCrcs.end() && it->second.Size == file.Size && it->second.Time == file.Time)
            return it->second.Crc;
    }
    const uint32_t crc = FileCRC32(file.Path, static_cast<int64_t>(file.Size));
    std::lock_guard lock(FCrcLock);
    FCrcs[id] = {file.Size, file.Time, crc};
    return crc;
}

// Works only by filling the cache that Crc keeps. The stop request is looked at between files, so
// a sum in progress is finished first.
void TReleaseFolder::SumAll(const std::stop_token& stop) {
    const std::vector<TReleaseFile> files = ListAll();
    for (auto it = files.rbegin(); it != files.rend() && !stop.stop_requested(); ++it) {
        try {
            Crc(*it);
        } catch (const std::exception&) {
            // Gone or unreadable: the request that needs it reports it.
        }
    }
}

fs::path TReleaseFolder::Resolve(std::string_view name) const {
    const std::string key = SafeKey(name);
    fs::path path;
    try {
        path = KeyToNativePath(FRoot.string(), key);
    } catch (const Exception&) {
        Refuse(name);
    }
    std::error_code ec;
    // Tested before Inside, which is false for a missing path too: the other order would report a
    // missing file as a bad name.
    if (!fs::exists(path, ec))
        throw ETaskError(secNotFound, "Файл не найден: " + std::string(name), true);
    if (!Inside(path))
        Refuse(name);
    return path;
}

TReleaseEntry TReleaseFolder::Locate(std::string_view name) const {
    TReleaseEntry file;
    file.Name = name;
    file.Path = Resolve(name);
    std::error_code ec;
    if (!fs::is_regular_file(file.Path, ec))
        throw ETaskError(secNotFound, "Файл не найден: " + std::string(name), true);
    file.Time = fs::last_write_time(file.Path, ec);
    // The size is read only if the time was, so the first error stays in ec for the check below.
    if (!ec)
        file.Size = fs::file_size(file.Path, ec);
    if (ec)
        throw ETaskError(secNotFound, "Не удалось прочитать файл: " + std::string(name), true);
    return file;
}

TFilePart TReleaseFolder::ReadPart(std::string_view name, uint64_t offset, size_t maxSize,
                                   bool emptyLastPart) const {
    return ReadPart(Locate(name), offset, maxSize, emptyLastPart);
}

TFilePart TReleaseFolder::ReadPart(const TReleaseEntry& file, uint64_t offset, size_t maxSize,
                                   bool emptyLastPart) const {
    TFilePart part;
    part.Time = file.Time;
    // An offset at or past the end leaves nothing available, where a plain subtraction would wrap
    // around. With size 100, offset 60 and maxSize 50, both available and n are 40.
    const uint64_t available = offset < file.Size ? file.Size - offset : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(available, maxSize));
    // Grown once per thread and never zero-filled: parts are read straight
    // into it.
    thread_local std::unique_ptr<char[]> buffer;
    thread_local size_t capacity = 0;
    if (capacity < n) {
        // The new buffer is allocated before the old one is freed and capacity changes last, so a
        // failed allocation leaves the two in agreement.
        buffer.reset(new char[n]);
        capacity = n;
    }
    size_t got = 0;
    if (n > 0) {
        try {
            got = TOpenFile::ForReading(file.Path.string())
                      .ReadAt(buffer.get(), n, static_cast<int64_t>(offset));
        } catch (const EOSError&) {
            throw ETaskError(secNotFound, "Не удалось открыть файл: " + file.Name, true);
        }
    }
    // With size 100, offset 50 and maxSize 50, a full read of 50 bytes finishes the file. With
    // emptyLastPart it does not: the next call, at offset 100, gets no bytes and finishes it.
    part.Bytes = std::string_view(buffer.get(), got);
    // A read that comes out short has met the end, wherever the listing
    // said it was.
    part.Finished = got < maxSize || (!emptyLastPart && offset + got >= file.Size);
    return part;
}

} // namespace cu
