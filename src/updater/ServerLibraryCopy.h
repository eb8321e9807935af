#pragma once
// The run's temporary copy of the server-interface library, and the sweep of
// copies that killed runs left behind.

#include <filesystem>
#include <string>

namespace cu {

// A killed updater never deletes its copy: remove those of this user's
// updaters that are no longer running.
void SweepLeftoverLibraryCopies();

// The temporary copy of the server-interface library: made at start so the
// original can be replaced during the update; unloaded and deleted at the end
// whatever happened. A copy that cannot be made (a full or unwritable
// temporary folder) is logged and the run goes on without it: only the ORB
// transport needs it, and an update over HTTP must not be stopped by it.
class TLibraryCopy {
public:
    explicit TLibraryCopy(const std::string& programDir);
    ~TLibraryCopy();

    TLibraryCopy(const TLibraryCopy&) = delete;
    TLibraryCopy& operator=(const TLibraryCopy&) = delete;

    bool Made() const { return !FPath.empty(); }
    std::string Path() const;

private:
    std::filesystem::path FDir;
    std::filesystem::path FPath;
};

} // namespace cu
