/*
 * Wraps the Win32 file calls behind UTF-8 style string paths, POSIX-like mode bits and nanosecond
 * times counted from 1970. Paths are widened through win::LongPath, except in GetDiskSpace, before
 * Windows sees them. Stat data from folder listings, attribute queries and open handles meets in
 * FromAttributes, so the three sources agree on size, time and mode. Functions returning bool
 * report failure as false, while those returning nothing raise EOSError with the system's code.
 * Operations that change names, attributes or times first call NoteFileOperation, which shares one
 * counter among them. The path helpers near the end work on text alone and rest on RootLength to
 * keep a root whole.
 */
#include "platform/FileSystem.h"

#include "platform/LocalTime.h"
#include "platform/TestHooks.h"
#include "platform/win32/WinApi.h"

#include <cmath>
#include <cstdlib>

namespace cu {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

// The code is passed in rather than read here, because calls made while the message is built could
// overwrite the thread's last error.
[[noreturn]] void RaiseOS(const char* what, const std::string& path, DWORD err) {
    throw EOSError(std::string(what) + " \"" + path + "\": " + win::ErrorText(err),
                   static_cast<int>(err));
}

// Shifts the origin to 1970 before scaling, so a tick count equal to kUnixEpochTicks gives 0 and
// earlier times come out negative.
int64_t ToNs(const FILETIME& ft) {
    const int64_t ticks = (int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - kUnixEpochTicks) * 100;
}

FILETIME ToFileTime(int64_t ns) {
    // Whole 100 ns steps, rounded down also before 1970.
    int64_t steps = ns / 100;
    // Division truncates toward zero, so a negative remainder needs one step more: -150 ns gives
    // -1 with remainder -50 and becomes step -2.
    if (ns % 100 < 0)
        --steps;
    const uint64_t ticks = static_cast<uint64_t>(steps + kUnixEpochTicks);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Windows has no permission bits: the read-only attribute stands for the
// owner's write bit, and folders read as searchable.
TFileStat FromAttributes(DWORD attrs, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
    TFileStat st;
    st.IsDir = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The high half is widened before the shift; shifting a 32-bit DWORD by 32 would be undefined.
    // High 1 and low 0 give 4294967296 bytes.
    st.Size = st.IsDir ? 0 : int64_t((uint64_t(sizeHigh) << 32) | sizeLow);
    st.MTimeNs = ToNs(written);
    const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
    // Only files show the read-only attribute in their mode. SyncFileSystem tests the 0200 bit set
    // here, and SetFileMode translates the same bit back.
    st.Mode = st.IsDir ? 0755 : (readOnly ? 0444 : 0644);
    return st;
}

// Opens for attribute queries, following links; folders need the backup flag.
win::THandle OpenForQuery(const std::wstring& path, DWORD access = 0) {
    return win::THandle(::CreateFileW(path.c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Leaves st untouched on failure, so callers must look at the result before using it.
bool StatHandle(HANDLE h, TFileStat& st) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    st = FromAttributes(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                        info.ftLastWriteTime);
    return true;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Length of the root of a path ("C:\", "\\server\share\", "\"), 0 when relative.
size_t RootLength(std::string_view p) {
    if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        size_t i = 2;
        // Steps over the server and then the share. In "\\server\share\x" the first pass ends at
        // index 9, the second at 14, and the separator there makes the root 15 long; without it,
        // the result is capped at the text's 14.
        for (int parts = 0; parts < 2 && i < p.size(); ++parts) {
            while (i < p.size() && !IsSeparator(p[i]))
                ++i;
            if (parts == 0 && i < p.size())
                ++i;
        }
        return std::min(i + 1, p.size());
    }
    if (p.size() >= 2 && p[1] == ':')
        return p.size() >= 3 && IsSeparator(p[2]) ? 3 : 2;
    return !p.empty() && IsSeparator(p[0]) ? 1 : 0;
}

// Changes files only: a folder or an unreadable path gives false.
bool SetAttributes(const std::string& path, bool readOnly) {
    const std::wstring w = win::LongPath(path);
    const DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Starts from the present attributes because SetFileAttributesW replaces the whole set; hidden
    // or archive flags would otherwise be lost.
    const DWORD wanted =
        readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (wanted == attrs)
        return true;
    // Clearing the read-only flag of a file with no other attribute leaves 0, and "no attributes"
    // is spelled FILE_ATTRIBUTE_NORMAL.
    return ::SetFileAttributesW(w.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted) != 0;
}

} // namespace

// Runs before the operation it counts. With a limit of 3, two operations are carried out and the
// process dies at the third call, without destructors or buffered output being finished.
void NoteFileOperation() {
    // Read once, at the first call; an absent or non-numeric value gives 0, which turns the
    // counting off.
    static long limit = [] {
        const auto v = TestHookValue(ETestHook::KillAtFileOperation);
        return v ? std::atol(v->c_str()) : 0L;
    }();
    static long count = 0;
    if (limit > 0 && ++count >= limit)
        ::TerminateProcess(::GetCurrentProcess(), 9);
}

std::vector<TDirEntry> ListFolder(const std::string& folder) {
    std::wstring dir = win::LongPath(folder);
    // The long form takes a doubled separator literally: "dir\\*" finds nothing.
    if (dir.ends_with(L'\\'))
        dir.pop_back();
    WIN32_FIND_DATAW fd{};
    // The basic info level leaves out the short 8.3 names, which nothing here reads, and the large
    // fetch asks for more entries per query.
    HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // Saved first, since the attribute query below may replace the last error.
        const DWORD err = ::GetLastError();
        // An empty drive root has not even "."; anything else is a failure.
        if (err == ERROR_FILE_NOT_FOUND &&
            ::GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES)
            return {};
        RaiseOS("Cannot list folder", folder, err);
    }
    std::vector<TDirEntry> out;
    DWORD err = ERROR_NO_MORE_FILES;
    do {
        const std::wstring_view n = fd.cFileName;
        if (n == L"." || n == L"..")
            continue;
        TDirEntry entry;
        entry.Name = Narrow(n);
        // The find data describes the link itself, so its size and time cannot stand for the
        // target's.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link: what it leads to counts, and a dangling one is left out.
            win::THandle h = OpenForQuery(dir + L"\\" + std::wstring(n));
            if (!h || !StatHandle(h.Get(), entry.Stat))
                continue;
        } else {
            entry.Stat = FromAttributes(fd.dwFileAttributes, fd.nFileSizeHigh, fd.nFileSizeLow,
                                        fd.ftLastWriteTime);
        }
        out.push_back(std::move(entry));
    } while (::FindNextFileW(find, &fd) || (err = ::GetLastError()) != ERROR_NO_MORE_FILES);
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES)
        RaiseOS("Cannot list folder", folder, err);
    return out;
}

bool GetFileStat(const std::string& path, TFileStat& st) {
    const std::wstring w = win::LongPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data))
        return false;
    // Attributes by path belong to the link, so the target is opened and asked instead. A dangling
    // link therefore counts as missing.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        win::THandle h = OpenForQuery(w);
        return h && StatHandle(h.Get(), st);
    }
    st = FromAttributes(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                        data.ftLastWriteTime);
    return true;
}

// Two paths with equal results lie on the same volume as far as its serial number tells. A serial
// is never negative, so -1 cannot clash with one, but callers must rule it out before comparing
// two results.
int64_t FileSystemId(const std::string& path) {
    win::THandle h = OpenForQuery(win::LongPath(path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !::GetFileInformationByHandle(h.Get(), &info))
        return -1;
    return int64_t(info.dwVolumeSerialNumber);
}

void ForceDirectories(const std::string& path) {
    if (path.empty() || DirectoryExists(path))
        return;
    const std::string parent = ExtractFileDir(path);
    // The parent of a root is the root itself, and that of a bare relative name is empty; either
    // ends the recursion. For "C:\a\b", "C:\a" is made before "C:\a\b".
    if (!parent.empty() && parent != path)
        ForceDirectories(parent);
    NoteFileOperation();
    // Another process may create the folder between the check and this call, so an existing name
    // is accepted here.
    if (!::CreateDirectoryW(win::LongPath(path).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS)
        RaiseOS("Cannot create folder", path, ::GetLastError());
    // The existing name may be a plain file, which the tolerance above would let through.
    if (!DirectoryExists(path))
        RaiseOS("Cannot create folder", path, ERROR_DIRECTORY);
}

// MOVEFILE_COPY_ALLOWED is not given, so moving a file to another volume fails instead of turning
// into a copy and a delete.
bool RenameFile(const std::string& from, const std::string& to) {
    NoteFileOperation();
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail; the
    // rename is on disk when the call returns.
    return ::MoveFileExW(win::LongPath(from).c_str(), win::LongPath(to).c_str(),
                         MOVEFILE_WRITE_THROUGH) != 0;
}

void MoveFileReplacing(const std::string& from, const std::string& to) {
    NoteFileOperation();
    if (!::MoveFileExW(win::LongPath(from).c_str(), win::LongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        RaiseOS("Cannot replace", to, ::GetLastError());
}

// Windows refuses to delete a read-only file; ClearReadOnly has to come first for those.
bool DeleteFile(const std::string& path) {
    NoteFileOperation();
    return ::DeleteFileW(win::LongPath(path).c_str()) != 0;
}

bool ClearReadOnly(const std::string& path) {
    NoteFileOperation();
    return SetAttributes(path, false);
}

bool GetDiskSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes) {
    // The call wants a folder; a UNC root needs its trailing separator.
    std::wstring dir = Widen(path);
    if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/')
        dir += L'\\';
    // The first figure is what the calling user may still use, which a quota can make smaller than
    // the volume's free space.
    ULARGE_INTEGER available{}, total{};
    if (!::GetDiskFreeSpaceExW(dir.c_str(), &available, &total, nullptr))
        return false;
    freeBytes = static_cast<int64_t>(available.QuadPart);
    totalBytes = static_cast<int64_t>(total.QuadPart);
    return true;
}

void CopyFileKeepTime(const std::string& from, const std::string& to,
                      std::optional<uint32_t> mode) {
    // Counted here, again after the copy and once more inside SetFileMode, so a test can stop
    // between the copy and the mode change.
    NoteFileOperation();
    // The system's copy keeps the last-write time and the attributes, the
    // read-only one included, as the mode rule asks when none is given.
    if (!::CopyFileExW(win::LongPath(from).c_str(), win::LongPath(to).c_str(), nullptr, nullptr,
                       nullptr, 0)) {
        // Kept before the source is probed; the probe only decides whether the message names the
        // source or the target.
        const DWORD err = ::GetLastError();
        if (::GetFileAttributesW(win::LongPath(from).c_str()) == INVALID_FILE_ATTRIBUTES)
            RaiseOS("Cannot open", from, err);
        RaiseOS("Cannot copy to", to, err);
    }
    NoteFileOperation();
    if (mode && !SetFileMode(to, *mode))
        RaiseOS("Cannot set mode of", to, ::GetLastError());
}

bool SetFileTimeNs(const std::string& path, int64_t mtimeNs) {
    NoteFileOperation();
    // Asking for attribute access alone lets the time be set on a read-only file, and the backup
    // flag lets it be set on a folder.
    win::THandle h(::CreateFileW(win::LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME written = ToFileTime(mtimeNs);
    // The null pointers leave creation and access time as they are. The stored time is a multiple
    // of 100 ns, so 250 ns reads back as 200.
    return h && ::SetFileTime(h.Get(), nullptr, nullptr, &written) != 0;
}

bool SetFileMode(const std::string& path, uint32_t mode) {
    NoteFileOperation();
    // Only the owner's write bit counts: 0644 clears the read-only attribute, 0444 sets it, and
    // the other bits are dropped.
    return SetAttributes(path, (mode & 0200) == 0);
}

void FlushFile(const std::string& path) {
    // FlushFileBuffers needs a handle with write access, so a read-only file already fails at the
    // open.
    win::THandle h(::CreateFileW(win::LongPath(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h)
        RaiseOS("Cannot open", path, ::GetLastError());
    if (!::FlushFileBuffers(h.Get()))
        RaiseOS("Cannot flush", path, ::GetLastError());
}

void FlushFolder(const std::string& path) {
    // This opens plain files as well as folders, which is why the folder check follows.
    win::THandle h = OpenForQuery(win::LongPath(path));
    if (!h)
        RaiseOS("Cannot open folder", path, ::GetLastError());
    // Renames are written through and the file system journals its folders;
    // a folder's own flush is refused on most file systems and adds nothing.
    if (!DirectoryExists(path))
        RaiseOS("Cannot open folder", path, ERROR_DIRECTORY);
}

void SyncFileSystem(const std::string& path) {
    // Flushing a whole volume needs administrator rights; each file of the
    // folder flushed on its own is as durable. Files another program holds
    // open without sharing are not ours to flush and are passed over.
    const std::vector<TDirEntry> entries = ListFolder(path);
    for (const TDirEntry& e : entries) {
        // Subfolders are not entered. Read-only files would refuse the write access that flushing
        // needs.
        if (e.Stat.IsDir || (e.Stat.Mode & 0200) == 0)
            continue;
        const std::string file = JoinPath(path, e.Name);
        win::THandle h(::CreateFileW(win::LongPath(file).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            continue;
        if (!::FlushFileBuffers(h.Get()))
            RaiseOS("Cannot flush", file, ::GetLastError());
    }
}

std::string NormalizeNativePath(std::string_view path) {
    // "/" and "\" both separate; a share's leading "\\" stays.
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = IsSeparator(path[i]) ? '\\' : path[i];
        // The exception lets a second leading separator through and no third: "///a" becomes
        // "\\a", while "a//b" becomes "a\b".
        if (c == '\\' && !out.empty() && out.back() == '\\' && !(i == 1 && out.size() == 1))
            continue;
        out += c;
    }
    const size_t root = RootLength(out);
    // A trailing separator goes unless it belongs to the root: "C:/a/" ends as "C:\a", but "C:/"
    // stays "C:\".
    while (out.size() > std::max<size_t>(root, 1) && out.back() == '\\')
        out.pop_back();
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty())
        return std::string(name);
    // A bare "C:" means the drive's current folder; adding a separator would turn "C:a" into
    // "C:\a", another place.
    if (!IsSeparator(out.back()) && !(out.size() == 2 && out[1] == ':'))
        out += '\\';
    out += name;
    return out;
}

std::string ExtractFileDir(std::string_view path) {
    const size_t root = RootLength(path);
    size_t p = path.size();
    while (p > root && !IsSeparator(path[p - 1]))
        --p;
    // The name begins right at the root, so the root is the folder: "C:\a" gives "C:\" and "a"
    // gives an empty string.
    if (p <= root)
        return std::string(path.substr(0, root));
    // Drop the separator(s) before the name, but keep a root's own one.
    size_t end = p - 1;
    // Doubled separators go together: in "C:\a\\b" the end moves from 5 to 4, leaving "C:\a".
    while (end > root && IsSeparator(path[end - 1]))
        --end;
    return std::string(path.substr(0, std::max(end, root)));
}

// Stops at the same place as ExtractFileDir; a path ending in a separator, or a root alone, gives
// an empty name.
std::string ExtractFileName(std::string_view path) {
    const size_t root = RootLength(path);
    size_t p = path.size();
    while (p > root && !IsSeparator(path[p - 1]))
        --p;
    return std::string(path.substr(std::max(p, root)));
}

std::string KeyToNativePath(const std::string& root, std::string_view key) {
    // The file system ignores letter case itself: parts are joined as given.
    std::string path = root;
    while (path.size() > RootLength(path) && IsSeparator(path.back()))
        path.pop_back();
    size_t pos = 0;
    // Each pass moves pos past the separator, or to size + 1 after the last part, which ends the
    // loop. An empty key makes one pass and returns the root.
    while (pos <= key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string_view::npos)
            end = key.size();
        const std::string_view part = key.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        // "." and ".." and names of dots and blanks alone (which Windows trims
        // to those) lead out of the root; "/" separates and ":" names a drive
        // or a file's stream.
        const bool dotsOnly = part.find_first_not_of(". ") == std::string_view::npos;
        if (dotsOnly || part.find_first_of("/:") != std::string_view::npos)
            throw Exception("File name leads outside its folder: " + std::string(key));
        path = JoinPath(path, part);
    }
    return path;
}

TDateTime FileTimeToDateTime(int64_t mtimeNs) {
    int64_t secs = mtimeNs / 1000000000;
    int64_t ns = mtimeNs % 1000000000;
    // Keeps the fraction positive before 1970: -1 ns becomes second -1 plus 999999999 ns.
    if (ns < 0) {
        ns += 1000000000;
        --secs;
    }
    // Second 0 falls on day 25569, so 43200 seconds at a zero offset give 25569.5. For present-day
    // dates a double resolves about 0.6 microseconds, so nanoseconds do not survive a round trip.
    return 25569.0 + (double(secs + LocalUtcOffset(secs)) + ns / 1e9) / 86400.0;
}

int64_t DateTimeToFileTime(TDateTime dt) {
    const double localSecs = (dt - 25569.0) * 86400.0;
    double whole = 0;
    double frac = std::modf(localSecs, &whole);
    // modf cuts toward zero, so -0.25 arrives as 0 and -0.25 and is turned into -1 and 0.75;
    // LocalToUnix then gets the second that contains the time.
    if (frac < 0) {
        frac += 1;
        whole -= 1;
    }
    const int64_t utc = LocalToUnix(int64_t(whole));
    // Rounding may yield a full 1000000000, which the addition simply carries into the next
    // second.
    return utc * 1000000000 + int64_t(std::llround(frac * 1e9));
}

std::string SystemErrorText(int code) {
    return win::ErrorText(static_cast<DWORD>(code));
}

} // namespace cu
