/*
 * Wraps the system calls that list, copy, rename, flush and date files, and handles paths as text.
 * Failures leave in one of two ways: RaiseOS throws EOSError with the path and error code, while
 * the functions returning bool report false and leave the reaction to their caller. Functions that
 * change files or folders call NoteFileOperation, whose process-wide counter lets a test end the
 * process at a chosen step. Copying does not flush, whereas MoveFileReplacing flushes the target's
 * folder itself.
 */
#include "platform/FileSystem.h"

#include "platform/TestHooks.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cu {
namespace {

// Takes the error code as an argument because work done between the failure and the report, such
// as closing a folder, may change errno.
[[noreturn]] void RaiseOS(const char* what, const std::string& path, int err) {
    throw EOSError(std::string(what) + " \"" + path + "\": " + std::strerror(err), err);
}

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        // Negative means there is nothing to close: open failed, or CopyFileKeepTime has taken the
        // descriptor over.
        if (fd >= 0)
            ::close(fd);
    }
};

TFileStat FromStat(const struct stat& s) {
    TFileStat st;
    st.IsDir = S_ISDIR(s.st_mode);
    st.Size = s.st_size;
    st.MTimeNs = int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
    // Drops the file type bits and keeps the permission, set-id and sticky bits.
    st.Mode = s.st_mode & 07777;
    st.Device = static_cast<uint64_t>(s.st_dev);
    st.Inode = static_cast<uint64_t>(s.st_ino);
    st.CTimeNs = int64_t(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
    return st;
}

timespec ToTimespec(int64_t ns) {
    timespec ts;
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
    // Division rounds toward zero, so times before 1970 can leave a negative remainder, which a
    // timespec may not hold: -1 ns first gives 0 s and -1 ns, then -1 s and 999999999 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

} // namespace

void NoteFileOperation() {
    // Read once, at the first call. Text that is no number gives 0, which turns the counting off.
    static long limit = [] {
        const auto v = TestHookValue(ETestHook::KillAtFileOperation);
        return v ? std::atol(v->c_str()) : 0L;
    }();
    static long count = 0;
    // With a limit of 3, two calls return and the third kills before its operation runs. SIGKILL
    // lets no destructor clean up, so the disk is left as a crash would leave it.
    if (limit > 0 && ++count >= limit)
        ::kill(::getpid(), SIGKILL);
}

std::vector<TDirEntry> ListFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        RaiseOS("Cannot list folder", folder, errno);
    std::vector<TDirEntry> out;
    const int dfd = ::dirfd(dir);
    int err = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            err = errno;
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        TDirEntry entry;
        entry.Name = n;
        // The type readdir gives saves a stat, so a folder found this way gets nothing but IsDir
        // filled in here. Links and unknown types go through fstatat, which follows links: a link
        // to a folder is listed as a folder.
        if (e->d_type == DT_DIR) {
            entry.Stat.IsDir = true;
        } else {
            struct stat s;
            if (::fstatat(dfd, n, &s, 0) != 0)
                continue; // dangling link or vanished since readdir
            // Pipes, sockets and devices are no program files: reading one
            // could block for ever.
            if (!S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode))
                continue;
            entry.Stat = FromStat(s);
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    // A listing that broke off halfway raises instead of passing for a complete one.
    if (err != 0)
        RaiseOS("Cannot list folder", folder, err);
    return out;
}

// Follows links; on failure `st` keeps what it held.
bool GetFileStat(const std::string& path, TFileStat& st) {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0)
        return false;
    st = FromStat(s);
    return true;
}

int64_t FileSystemId(const std::string& path) {
    struct stat s;
    // Two paths that cannot be examined both give -1, so callers must rule that out before taking
    // equal ids for one file system.
    return ::stat(path.c_str(), &s) == 0 ? int64_t(s.st_dev) : -1;
}

void ForceDirectories(const std::string& path) {
    if (path.empty() || DirectoryExists(path))
        return;
    const std::string parent = ExtractFileDir(path);
    // The recursion ends at an existing folder, at a relative name without a parent, or at "/",
    // which is its own parent.
    if (!parent.empty() && parent != path)
        ForceDirectories(parent);
    NoteFileOperation();
    // EEXIST is no failure, since another process may have made the folder meanwhile. A file of
    // that name gives the same error, which is why the check below follows.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        RaiseOS("Cannot create folder", path, errno);
    if (!DirectoryExists(path))
        RaiseOS("Cannot create folder", path, ENOTDIR);
}

bool RenameFile(const std::string& from, const std::string& to) {
    NoteFileOperation();
    // The kernel tests for the target and renames in one step, so even a target that appears at
    // the last moment is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without no-replace renames: a hard link fails on an
    // existing target just the same, and the old name then goes.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

void MoveFileReplacing(const std::string& from, const std::string& to) {
    NoteFileOperation();
    // Both names must lie on one file system, as rename does not copy. An exception can also come
    // from the folder flush, when the replacement has already happened.
    if (::rename(from.c_str(), to.c_str()) != 0)
        RaiseOS("Cannot replace", to, errno);
    // The new entry is durable once its folder is.
    FlushFolder(ExtractFileDir(to).empty() ? "." : ExtractFileDir(to));
}

bool DeleteFile(const std::string& path) {
    NoteFileOperation();
    return ::unlink(path.c_str()) == 0;
}

bool ClearReadOnly(const std::string& path) {
    NoteFileOperation();
    struct stat s;
    if (::stat(path.c_str(), &s) != 0 || S_ISDIR(s.st_mode))
        return false;
    // True also when nothing had to change: it tells that the owner's write bit is set.
    if (s.st_mode & S_IWUSR)
        return true;
    return ::chmod(path.c_str(), (s.st_mode & 07777) | S_IWUSR) == 0;
}

bool GetDiskSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes) {
    struct statvfs s;
    if (::statvfs(path.c_str(), &s) != 0)
        return false;
    // f_bavail leaves out blocks reserved for the superuser, so this is what an ordinary process
    // can still fill.
    freeBytes = static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
    totalBytes = static_cast<int64_t>(s.f_blocks) * static_cast<int64_t>(s.f_frsize);
    return true;
}

void CopyFileKeepTime(const std::string& from, const std::string& to,
                      std::optional<uint32_t> mode) {
    Fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.fd < 0)
        RaiseOS("Cannot open", from, errno);
    struct stat s;
    if (::fstat(src.fd, &s) != 0)
        RaiseOS("Cannot read attributes of", from, errno);
    NoteFileOperation();
    // Mode 0600 keeps a new copy private until fchmod below gives the final mode; an existing
    // target is emptied and keeps its own mode until then.
    Fd dst(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (dst.fd < 0)
        RaiseOS("Cannot create", to, errno);
    // The kernel copies without passing the bytes through this process; a
    // file system that cannot do so falls back to plain reads and writes.
    constexpr size_t chunk = 8 << 20;
    off_t left = s.st_size;
    bool plain = false;
    while (left > 0 && !plain) {
        NoteFileOperation();
        // Null offsets make the kernel use and advance both descriptors' own positions, so the
        // plain loop can carry on where the last chunk ended.
        const ssize_t n =
            ::copy_file_range(src.fd, nullptr, dst.fd, nullptr, std::min<off_t>(left, chunk), 0);
        if (n > 0) {
            left -= n;
        } else if (n == 0) {
            break; // the source shrank meanwhile
        } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            // Leaves the loop without raising: these errors mean the kernel cannot copy between
            // these files, not that reading or writing failed.
            plain = true;
        } else {
            RaiseOS("Cannot copy to", to, errno);
        }
    }
    if (plain) {
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::read(src.fd, buf.data(), buf.size());
            if (n < 0)
                RaiseOS("Cannot read", from, errno);
            if (n == 0)
                break;
            NoteFileOperation();
            // write may take fewer bytes than offered, so the rest is offered again from `off`.
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(dst.fd, buf.data() + off, size_t(n - off));
                if (w < 0)
                    RaiseOS("Cannot write", to, errno);
                off += w;
            }
        }
    }
    // Written out by the one flush before the commit: starting each file's
    // write-out here made a 5 000-file update a fifth slower.
    NoteFileOperation();
    // Unlike the mode given to open, fchmod is not cut down by the umask.
    if (::fchmod(dst.fd, mode ? *mode : (s.st_mode & 07777)) != 0)
        RaiseOS("Cannot set mode of", to, errno);
    // Comes after the last write, which would otherwise move the modification time to now.
    const timespec times[2] = {s.st_atim, s.st_mtim};
    if (::futimens(dst.fd, times) != 0)
        RaiseOS("Cannot set time of", to, errno);
    const int fd = dst.fd;
    // Taken from the guard so that it is not closed twice. The explicit close is checked because
    // some file systems report a failed write only there.
    dst.fd = -1;
    if (::close(fd) != 0)
        RaiseOS("Cannot write", to, errno);
}

bool SetFileTimeNs(const std::string& path, int64_t mtimeNs) {
    NoteFileOperation();
    // UTIME_OMIT leaves the access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(mtimeNs)};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFileMode(const std::string& path, uint32_t mode) {
    NoteFileOperation();
    return ::chmod(path.c_str(), mode & 07777) == 0;
}

void FlushFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        RaiseOS("Cannot open", path, errno);
    // fsync covers the file, not just this descriptor's writes, so a read-only one also flushes
    // what was written through another.
    if (::fsync(fd.fd) != 0)
        RaiseOS("Cannot flush", path, errno);
}

// Makes the folder's entries durable: flushing a file alone need not preserve its new name across
// a power loss.
void FlushFolder(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0)
        RaiseOS("Cannot open folder", path, errno);
    if (::fsync(fd.fd) != 0)
        RaiseOS("Cannot flush folder", path, errno);
}

void SyncFileSystem(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        RaiseOS("Cannot open", path, errno);
    // The path merely selects the file system; one call then covers all files written on it.
    if (::syncfs(fd.fd) != 0)
        RaiseOS("Cannot flush the file system of", path, errno);
}

// Turns "//a//b/" into "/a/b" and keeps a lone "/". Parts such as ".." stay as they are.
std::string NormalizeNativePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // An empty folder adds no slash, which would turn a relative name into an absolute one.
    if (out.empty())
        return std::string(name);
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives an empty text, which callers must not take
// for the root.
std::string ExtractFileDir(std::string_view path) {
    const auto p = path.rfind('/');
    if (p == std::string_view::npos)
        return {};
    if (p == 0)
        return "/";
    return std::string(path.substr(0, p));
}

std::string ExtractFileName(std::string_view path) {
    const auto p = path.rfind('/');
    // A path ending in a slash has an empty file name.
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

// Walks the backslash-separated key part by part and takes over the spelling found on disk. With a
// folder "bin" under "/srv", the key "Bin\new.txt" gives "/srv/bin/new.txt"; parts that match
// nothing keep the key's spelling, so the result can name a file yet to be created.
std::string KeyToNativePath(const std::string& root, std::string_view key) {
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    bool exists = true; // once a part is missing, no later part can exist
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string_view::npos)
            end = key.size();
        const std::string_view part = key.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        // Checked before any lookup, since ".." or a slash inside a part would step out of the
        // folder reached so far.
        if (part == "." || part == ".." || part.find('/') != std::string_view::npos)
            throw Exception("File name leads outside its folder: " + std::string(key));
        std::string next = JoinPath(path, part);
        struct stat s;
        // The exact spelling wins, and the folder is searched only when it is absent. lstat lets a
        // dangling link count as present.
        if (exists && ::lstat(next.c_str(), &s) != 0) {
            exists = false;
            if (DIR* dir = ::opendir(path.c_str())) {
                while (dirent* e = ::readdir(dir)) {
                    if (SameText(e->d_name, part) && std::strcmp(e->d_name, ".") != 0 &&
                        std::strcmp(e->d_name, "..") != 0) {
                        next = JoinPath(path, e->d_name);
                        exists = true;
                        break;
                    }
                }
                ::closedir(dir);
            }
        }
        path = std::move(next);
    }
    return path;
}

TDateTime FileTimeToDateTime(int64_t mtimeNs) {
    const timespec ts = ToTimespec(mtimeNs);
    const time_t t = ts.tv_sec;
    tm local{};
    ::localtime_r(&t, &local);
    // The zone offset is added before dividing, so the day number shows local time: 0 ns at UTC+3
    // gives 10800 / 86400, hence 25569.125. A double resolves present-day dates to under a
    // microsecond, not to a nanosecond.
    const double secs = double(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
    return 25569.0 + secs / 86400.0;
}

int64_t DateTimeToFileTime(TDateTime dt) {
    // Local seconds since 1970; the offset of that local time is found by
    // letting the C library interpret the broken-down time.
    const double localSecs = (dt - 25569.0) * 86400.0;
    double whole = 0;
    double frac = std::modf(localSecs, &whole);
    // modf rounds toward zero, so a moment before 1970 borrows a second: -0.25 becomes -1 and
    // 0.75.
    if (frac < 0) {
        frac += 1;
        whole -= 1;
    }
    const time_t lt = time_t(whole);
    tm b{};
    ::gmtime_r(&lt, &b);
    // -1 has mktime work out itself whether summer time applied on that date.
    b.tm_isdst = -1;
    const time_t utc = ::mktime(&b);
    int64_t ns = int64_t(std::llround(frac * 1e9));
    // A fraction rounded up to a full 1000000000 ns simply carries into the next second here.
    return int64_t(utc) * 1000000000 + ns;
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

} // namespace cu
