#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cu {

// Per-user folders. Each raises cu::Exception when the environment names no
// usable location (no HOME and no XDG setting).

// $XDG_DATA_HOME, or ~/.local/share: persistent per-user application data.
std::filesystem::path UserDataDir();

// $XDG_RUNTIME_DIR, or a private folder /tmp/cu-runtime-<uid> (created 0700 and
// checked to belong to this user, so another user cannot pre-plant it).
std::filesystem::path UserRuntimeDir();

// $TMPDIR, or /tmp.
std::filesystem::path TempDir();

// A new folder under TempDir() that only this user can enter (mkdtemp), so a
// fixed file name inside it cannot be pre-planted by someone else.
std::filesystem::path CreatePrivateTempDir(const std::string& prefix);

// Folders directly under TempDir() whose names begin with `prefix` and that
// belong to this user (links are not followed).
std::vector<std::filesystem::path> ListOwnTempDirs(const std::string& prefix);

} // namespace cu
