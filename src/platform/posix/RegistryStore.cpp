#include "platform/RegistryStore.h"

#include "platform/RegFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cu {
namespace fs = std::filesystem;
namespace {

std::string ErrnoText(int err) {
    return std::strerror(err);
}

fs::path UserConfigDir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return fs::path(pw->pw_dir) / ".config";
    return fs::path("/tmp");
}

// Closes a descriptor on every path.
struct TFd {
    int fd = -1;
    explicit TFd(int f) : fd(f) {}
    ~TFd() {
        if (fd >= 0)
            ::close(fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

// What identifies one version of a hive file: a rewrite always renames a new
// file in, so the inode or times change.
struct TStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const TStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

TStamp StampOf(const struct stat& st) {
    return TStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct TCached {
    TStamp stamp;
    std::shared_ptr<const TRegKey> tree;
};

std::mutex gCacheLock;
std::map<fs::path, TCached> gCache;

std::string ReadAll(int fd, const fs::path& file) {
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ERegistryException("Cannot read registry file " + file.string() + ": " +
                                     ErrnoText(errno));
        }
        if (n == 0)
            return data;
        data.append(buf, static_cast<size_t>(n));
    }
}

// Reads and parses the hive; a missing file is an empty tree.
std::shared_ptr<const TRegKey> Load(TRegRoot root, const fs::path& file, bool useCache) {
    TFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        // No hive yet (or no folder for it) reads as an empty tree.
        if (errno != ENOENT && errno != ENOTDIR)
            throw ERegistryException("Cannot open registry file " + file.string() + ": " +
                                     ErrnoText(errno));
        auto empty = std::make_shared<TRegKey>();
        empty->Name = RegRootName(root);
        return empty;
    }
    struct stat st {};
    ::fstat(fd.fd, &st);
    const TStamp stamp = StampOf(st);
    if (useCache) {
        std::lock_guard lock(gCacheLock);
        auto it = gCache.find(file);
        if (it != gCache.end() && it->second.stamp == stamp)
            return it->second.tree;
    }
    auto tree = std::make_shared<const TRegKey>(
        ParseRegFile(ReadAll(fd.fd, file), RegRootName(root), file.string()));
    std::lock_guard lock(gCacheLock);
    gCache[file] = TCached{stamp, tree};
    return tree;
}

void WriteAll(int fd, std::string_view data, const fs::path& file) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ERegistryException("Cannot write registry file " + file.string() + ": " +
                                     ErrnoText(errno));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void Save(TRegRoot root, const fs::path& file, const TRegKey& tree) {
    const std::string bytes = FormatRegFile(tree);
    const fs::path temp = file.string() + ".tmp";
    // The user's settings stay private; the machine's are readable by all.
    const mode_t mode = root == TRegRoot::CurrentUser ? 0600 : 0644;
    {
        TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (fd.fd < 0)
            throw ERegistryException("Cannot write registry file " + temp.string() + ": " +
                                     ErrnoText(errno));
        WriteAll(fd.fd, bytes, temp);
        if (::fsync(fd.fd) != 0)
            throw ERegistryException("Cannot flush registry file " + temp.string() + ": " +
                                     ErrnoText(errno));
    }
    if (::rename(temp.c_str(), file.c_str()) != 0)
        throw ERegistryException("Cannot replace registry file " + file.string() + ": " +
                                 ErrnoText(errno));
    // The folder is not flushed: after a crash the hive is the old one or
    // the new one, never a torn one, and a flush per value would make every
    // parameter change cost two disk waits.
}

} // namespace

fs::path RegistryHivePath(TRegRoot root) {
    fs::path dir;
    if (const char* moved = std::getenv(kRegistryDirVariable); moved && *moved)
        dir = moved;
    else if (root == TRegRoot::CurrentUser)
        dir = UserConfigDir() / "ClientUpdater";
    else
        dir = "/etc/ClientUpdater";
    return dir / (std::string(RegRootName(root)) + ".reg");
}

std::shared_ptr<const TRegKey> ReadRegistryHive(TRegRoot root) {
    return Load(root, RegistryHivePath(root), true);
}

void UpdateRegistryHive(TRegRoot root, const std::function<bool(TRegKey& tree)>& change) {
    const fs::path file = RegistryHivePath(root);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        throw ERegistryException("Cannot create registry folder " + file.parent_path().string() +
                                 ": " + ec.message());
    const fs::path lockName = file.string() + ".lock";
    TFd lock(::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.fd < 0)
        throw ERegistryException("Cannot lock registry file " + file.string() + ": " +
                                 ErrnoText(errno));
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw ERegistryException("Cannot lock registry file " + file.string() + ": " +
                                     ErrnoText(errno));
    }
    // Under the lock the file is read afresh: another process may just have
    // written it within the time resolution of the cache's stamp.
    TRegKey tree = *Load(root, file, false);
    if (!change(tree))
        return;
    Save(root, file, tree);
    std::lock_guard guard(gCacheLock);
    gCache.erase(file);
}

} // namespace cu
