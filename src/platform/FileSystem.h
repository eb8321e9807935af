#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// Days since 1899-12-30 in local time, the date-time of the program's
// documents and file records.
using TDateTime = double;

// A file-system call failed; the message names the call, the path and the
// system's reason.
class EOSError : public Exception {
public:
    EOSError(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
    const char* ClassName() const noexcept override { return "EOSError"; }
    int ErrorCode;
};

// The system's own text for an EOSError's code (errno values on POSIX,
// GetLastError values on Windows).
std::string SystemErrorText(int code);

struct TFileStat {
    bool IsDir = false;
    int64_t Size = 0;
    int64_t MTimeNs = 0; // last write, nanoseconds since 1970-01-01 UTC
    uint32_t Mode = 0;   // permission bits
    // Which file this is and when its content or status last changed, where
    // the system tells (0 where it does not): a change time no program can
    // set back, so any write shows in it.
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t CTimeNs = 0;
};

struct TDirEntry {
    std::string Name;
    TFileStat Stat;
};

// Folders and regular files of a folder, without "." and ".."; symbolic
// links are followed and a dangling one is left out. Raises EOSError when the folder cannot be
// read.
std::vector<TDirEntry> ListFolder(const std::string& folder);

bool GetFileStat(const std::string& path, TFileStat& st);
// Tells file systems apart (the device number); -1 when `path` is missing.
int64_t FileSystemId(const std::string& path);
// A file that is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; raises EOSError on failure.
void ForceDirectories(const std::string& path);

// Renames without ever replacing: fails when `to` exists.
bool RenameFile(const std::string& from, const std::string& to);
// Puts `from` in the place of `to` in one step, replacing a file there: a
// reader finds the old or the new file, never neither; on disk when the call
// returns. Raises EOSError.
void MoveFileReplacing(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);
// Clears the owner's read-only state, as setting "archive only" attributes
// does elsewhere; false when the file is missing or the mode cannot change.
bool ClearReadOnly(const std::string& path);

// Copies the content to `to` (replaced when present), then gives it the
// source's last-write time and `mode` (the source's mode when none).
// Raises EOSError on failure; a partial target may remain.
void CopyFileKeepTime(const std::string& from, const std::string& to,
                      std::optional<uint32_t> mode = std::nullopt);

// Space on the file system that holds `path`: what this user may still
// write, and the whole size. False when it cannot be told.
bool GetDiskSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes);

bool SetFileTimeNs(const std::string& path, int64_t mtimeNs);
bool SetFileMode(const std::string& path, uint32_t mode);

// Durability: a file's data, a folder's entries, or the whole file system
// that holds `path`. Each raises EOSError on failure.
void FlushFile(const std::string& path);
void FlushFolder(const std::string& path);
void SyncFileSystem(const std::string& path);

// Doubled separators merged and a trailing one removed: the native form of
// a folder a user or the server gave.
std::string NormalizeNativePath(std::string_view path);

// `folder` and `name` joined with one separator.
std::string JoinPath(std::string_view folder, std::string_view name);
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);

// Turns a "\"-separated key under `root` into a native path. Each part that
// does not exist under its exact name is matched without regard to letter
// case; a part found in neither way is kept as written. Empty parts are
// skipped; a "." or ".." part, or one holding "/", raises Exception, since a
// key must never lead outside its root.
std::string KeyToNativePath(const std::string& root, std::string_view key);

// Last-write time as the program's local date-time, and back.
TDateTime FileTimeToDateTime(int64_t mtimeNs);
int64_t DateTimeToFileTime(TDateTime dt);

// Test hook (test builds only, ETestHook::KillAtFileOperation): the process
// kills itself just before its n-th changing file operation, so tests can
// stop it at an exact point. Every changing operation above calls
// this; callers with changing steps of their own may too.
void NoteFileOperation();

} // namespace cu
